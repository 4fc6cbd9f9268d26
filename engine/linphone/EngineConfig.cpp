/*
 * Holds the phone's settings and keeps them as key=value text in layers: beneath the operator's
 * own file lie the defaults, a copy of the settings a server provides, and the machine's file.
 * Load reads the machine file first, because its locks decide which lines of the other two are
 * passed over, then snapshots the result in m_beneath before the operator's file goes on top.
 * Store compares with that snapshot and writes only what differs. Values come in through assign
 * and go out through entries, which also serves as the list of known names. Problems with a file
 * become notices for the operator, while a failed save throws.
 */
#include "engine/linphone/EngineConfig.h"

#include "core/AnsiText.h"
#include "core/VontelError.h"
#include "engine/linphone/MachineConfigFile.h"
#include "engine/linphone/ProvisionedKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace {

const char* const Section = "[VONTEL]";

// Keeps a value on one line, since parseEntries splits at line feeds and drops a carriage return
// at the end. The backslash itself is doubled, or a path such as C:\new would come back with a
// line feed in it. A null character has to be spelled out too, because a file holding a null byte
// is refused whole.
QString escaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0: out += QLatin1String("\\0"); break;
        default: out += c;
        }
    }
    return out;
}

// The reverse of escaped. A backslash at the very end stays as it is, and before any letter not
// listed here only the backslash is dropped, which is also how a doubled one becomes single.
QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case '0': out += QChar(0); break;
        default: out += next;
        }
    }
    return out;
}

// On failure, an overflowing number included, the target is left alone, so the setting keeps the
// value of the layer beneath.
bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok);
    if (ok)
        *value = parsed;
    return ok;
}

bool parseHandle(const QString& text, quintptr* value)
{
    bool ok = false;
    const qulonglong parsed = text.trimmed().toULongLong(&ok);
    if (ok)
        *value = static_cast<quintptr>(parsed);
    return ok;
}

} // namespace

// entryMap() reads the setting members, so they must be declared before m_beneath to be
// initialised by now. The snapshot then holds the defaults, and a Store without a Load writes only
// what differs from them.
EngineConfig::EngineConfig() : m_beneath(entryMap()) {}

// Duplicates are dropped without regard to case and the first spelling stays: "opus|PCMU|OPUS"
// gives opus, PCMU.
QStringList EngineConfig::chosenCodecs() const
{
    QStringList chosen;
    for (const QString& name : m_codecOrder.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!chosen.contains(name, Qt::CaseInsensitive))
            chosen.append(name);
    }
    return chosen;
}

// The operator's codecs come first, then the engine's remaining ones in its own order. With
// "PCMA|G729" stored and opus, PCMU, PCMA available, the result is PCMA, opus, PCMU. Until the
// engine has told what it offers, the stored names pass unfiltered.
QStringList EngineConfig::orderedCodecs() const
{
    QStringList ordered;
    for (const QString& name : chosenCodecs()) {
        // Names the engine no longer offers are kept in the file but not shown.
        if (m_availableCodecs.isEmpty() || m_availableCodecs.contains(name, Qt::CaseInsensitive))
            ordered.append(name);
    }
    for (const QString& name : m_availableCodecs) {
        if (!ordered.contains(name, Qt::CaseInsensitive))
            ordered.append(name);
    }
    return ordered;
}

int EngineConfig::CodecCount() const { return int(orderedCodecs().size()); }

// An index out of range gives an empty name, which CodecSelected relies on to answer 0.
QString EngineConfig::CodecName(int index) const { return orderedCodecs().value(index); }

int EngineConfig::CodecSelected(int index) const
{
    const QString name = CodecName(index);
    if (name.isEmpty())
        return 0;
    // No stored order means every codec in the engine's own order.
    if (chosenCodecs().isEmpty())
        return 1;
    return chosenCodecs().contains(name, Qt::CaseInsensitive) ? 1 : 0;
}

void EngineConfig::SetCodecOrder(const QString& order, int)
{
    // An empty order (nothing ticked) would leave no codec for any call: it means the default order.
    m_codecOrder = order;
}

// Ties each key in the file to its member, for assign and resetToDefaults alike. entries() keeps
// its own list: a setting added here but not there would be read and never saved, and could be
// neither locked nor recognised as a setting from the server.
const QList<EngineConfig::TextKey>& EngineConfig::textKeys()
{
    static const QList<TextKey> keys = {
        {"StunServer", &EngineConfig::m_stunServer},
        {"UserAgent", &EngineConfig::m_userAgent},
        {"CallerId", &EngineConfig::m_callerId},
        {"RegDomain", &EngineConfig::m_regDomain},
        {"RegUser", &EngineConfig::m_regUser},
        {"RegPass", &EngineConfig::m_regPass},
        {"RegAuthId", &EngineConfig::m_regAuthId},
        {"ProxyDomain", &EngineConfig::m_proxyDomain},
        {"ProxyUser", &EngineConfig::m_proxyUser},
        {"ProxyPass", &EngineConfig::m_proxyPass},
        {"CodecOrder", &EngineConfig::m_codecOrder},
        {"ActivePlaybackDevice", &EngineConfig::m_activePlaybackDevice},
        {"ActiveRecordDevice", &EngineConfig::m_activeRecordDevice},
        {"ActiveNetworkInterface", &EngineConfig::m_activeNetworkInterface},
        {"ActiveVideoDevice", &EngineConfig::m_activeVideoDevice},
        {"ForwardAddress", &EngineConfig::m_forwardAddress},
        {"ForwardWhen", &EngineConfig::m_forwardWhen},
        {"ScreenPopUrl", &EngineConfig::m_screenPopUrl},
        {"ScreenPopCommand", &EngineConfig::m_screenPopCommand},
        {"ScreenPopWhen", &EngineConfig::m_screenPopWhen},
        {"HoldMusicFile", &EngineConfig::m_holdMusicFile},
        {"RingDevice", &EngineConfig::m_ringDevice},
    };
    return keys;
}

const QList<EngineConfig::IntKey>& EngineConfig::intKeys()
{
    static const QList<IntKey> keys = {
        {"ListenPort", &EngineConfig::m_listenPort},
        {"AutoAnswerEnabled", &EngineConfig::m_autoAnswerEnabled},
        {"RegExpire", &EngineConfig::m_regExpire},
        {"EchoCancelationEnabled", &EngineConfig::m_echoCancelation},
        {"NoiseReductionEnabled", &EngineConfig::m_noiseReduction},
        {"AutoGainControlEnabled", &EngineConfig::m_autoGainControl},
        {"DoNotDisturb", &EngineConfig::m_doNotDisturb},
        {"ForwardAfterSeconds", &EngineConfig::m_forwardAfterSeconds},
        {"RecordingChannels", &EngineConfig::m_recordingChannels},
        {"QualityLossPercent", &EngineConfig::m_qualityLossPercent},
        {"QualityJitterMs", &EngineConfig::m_qualityJitterMs},
        {"QualityRoundTripMs", &EngineConfig::m_qualityRoundTripMs},
    };
    return keys;
}

// The defaults are the values a newly built object has. The constructor must therefore not call
// this method, or building the static object would enter its own initialisation. The video window
// handles are in neither table, so a reload leaves them as they are.
void EngineConfig::resetToDefaults()
{
    static const EngineConfig defaults;
    for (const TextKey& k : textKeys())
        this->*k.member = defaults.*k.member;
    for (const IntKey& k : intKeys())
        this->*k.member = defaults.*k.member;
    m_security = SecuritySettings();
    m_provisioningUrl.clear();
    m_provisioningHours = DefaultProvisioningHours;
    m_provisioningCaFile.clear();
}

// Takes one raw value from a file, undoing the escapes itself, so callers must pass it still
// escaped. Key names are matched with case. True means the value was taken; on false the text and
// number settings keep what they had. A key found in neither table and not a window handle goes to
// the security settings.
bool EngineConfig::assign(const QString& key, const QString& value)
{
    for (const TextKey& k : textKeys()) {
        if (key == QLatin1String(k.name)) {
            const QString text = unescaped(value);
            // A text no setting needs (a 100 000-character user name kept the SIP stack busy for seconds before
            // the window appeared) is left out and the operator told: the setting keeps its default.
            const int limit = k.member == &EngineConfig::m_codecOrder ? MaxCodecOrderLength : MaxTextLength;
            if (text.size() > limit) {
                m_notices.append(QStringLiteral("Configuração %1 ignorada: mais de %2 caracteres")
                                     .arg(QLatin1String(k.name))
                                     .arg(limit));
                return false;
            }
            this->*k.member = text;
            return true;
        }
    }
    for (const IntKey& k : intKeys()) {
        if (key == QLatin1String(k.name))
            return parseInt(value, &(this->*k.member));
    }
    if (key == QLatin1String("RemoteVideoWindow"))
        return parseHandle(value, &m_remoteVideoWindow);
    if (key == QLatin1String("LocalVideoWindow"))
        return parseHandle(value, &m_localVideoWindow);
    return m_security.assign(key, unescaped(value), &m_notices);
}

bool EngineConfig::readEntries(const QString& fileName, Entries* entries, bool* hasSection, QString* why)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const QByteArray bytes = file.read(MaxFileSize);
    // At most MaxFileSize bytes are read, so a huge file never fills the memory; anything left
    // after them means the file is over the limit, while one of exactly that size passes.
    const bool complete = file.atEnd();
    file.close();
    if (!complete) {
        *why = QStringLiteral("maior que %1 bytes").arg(MaxFileSize);
        return false;
    }
    return parseEntries(bytes, entries, hasSection, why);
}

// Appends the key=value lines in file order without judging the keys. Repeated keys are all kept,
// and since callers assign them in turn, the last usable one wins. Nothing is appended when the
// content is refused.
bool EngineConfig::parseEntries(const QByteArray& bytes, Entries* entries, bool* hasSection, QString* why)
{
    if (bytes.contains('\0')) {
        *why = QStringLiteral("contém bytes nulos");
        return false;
    }
    // A blank file counts as unreadable rather than as one without settings, so Load reports it
    // and Store sets it aside before writing.
    if (bytes.trimmed().isEmpty()) {
        *why = QStringLiteral("vazio");
        return false;
    }

    // The program writes UTF-8; a file edited on a Windows workstation holds Windows-1252 text ("ã" as one byte),
    // which is read as such rather than thrown away with every other setting.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        text = AnsiText::decode(bytes);
    *hasSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Has to go before the value is cut out, or every value in a file with Windows line ends
        // would carry a carriage return.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed() == QLatin1String(Section))
            *hasSection = true;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')))
            continue;
        // Only the first equals sign separates, so "A=b=c" gives A the value "b=c". A line without
        // one, or with nothing before it, is skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // Only the key is trimmed: spaces around a value may belong to it, as in a password. The
        // number parsers trim for themselves.
        entries->append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    return true;
}

// Returns how many settings were taken, locks included, and 0 when the operator's file exists but
// can't be used. Even then the layers beneath stay in force, and the file's name and reason are
// kept for Store.
int EngineConfig::Load(const QString& fileName)
{
    m_unreadableFile.clear();
    m_unreadableReason.clear();
    m_notices.clear();
    m_locked.clear();
    // A setting the file no longer holds is back at the layer beneath, not at what was in memory before.
    resetToDefaults();
    m_provisionedFile = QFileInfo(fileName).absoluteDir().filePath(QLatin1String(ProvisionedFileName));
    Entries machine;
    QString machineFile;
    // Reading also fills m_locked, which loadProvisionedCopy and the loop over the operator's
    // lines both consult, so it must come before either. The machine's values themselves are
    // assigned only afterwards.
    const bool haveMachine = readMachineFile(&machine, &machineFile);
    const int fromBeneath = loadProvisionedCopy() + (haveMachine ? assignMachineFile(machine, machineFile) : 0);
    // Taken after the lower layers and before the operator's lines: any later and the operator's
    // own changes would look inherited, and Store would leave them out.
    m_beneath = entryMap();

    if (!QFile::exists(fileName))
        return fromBeneath;
    // The remembered name is what makes Store keep a backup before it overwrites this file.
    auto unreadable = [&](const QString& why) {
        m_unreadableFile = fileName;
        m_unreadableReason = why;
        return 0;
    };
    Entries lines;
    bool hasSection = false;
    QString why;
    if (!readEntries(fileName, &lines, &hasSection, &why))
        return unreadable(why);
    QStringList lockNotices;
    int loaded = 0;
    // Tells a file with nothing left to apply from a foreign one. The section line proves it, and
    // so does a locked or provisioning key, even though neither is loaded.
    bool ours = hasSection;
    for (const auto& [key, value] : std::as_const(lines)) {
        if (m_locked.contains(key)) {
            ours = true;
            // Said once a load, and only when it changes something; the value itself is never shown.
            EngineConfig wanted;
            // The value goes through a scratch object so that both sides are compared in the form
            // entries() gives them: " 5070" for ListenPort equals a locked "5070" and raises no
            // notice. A value that does not parse raises none from here either.
            if (wanted.assign(key, value) && wanted.entryMap().value(key) != m_beneath.value(key) &&
                !lockNotices.contains(key)) {
                lockNotices.append(key);
                m_notices.append(QStringLiteral("Configuração: %1 é definida pelo administrador; o valor do arquivo do "
                                                "operador foi ignorado")
                                     .arg(key));
            }
            continue;
        }
        // The server the phone fetches its settings from is the administrator's choice alone.
        if (ProvisionedKeys::isProvisioningKey(key)) {
            ours = true;
            m_notices.append(
                QStringLiteral("Configuração: %1 só vale no arquivo da máquina; o valor do arquivo do operador foi "
                               "ignorado")
                    .arg(key));
            continue;
        }
        if (assign(key, value))
            ++loaded;
    }
    // A file of ours with every setting at the layer beneath holds its section and nothing else.
    if (loaded == 0 && !ours)
        return unreadable(QStringLiteral("nenhuma configuração reconhecida"));
    // At least 1 for a recognised file, so that one holding only its section over empty layers is
    // not mistaken for the 0 of an unreadable file.
    return fromBeneath + qMax(loaded, 1);
}

// Reads the machine's lines and takes the locks, but assigns no setting. False leaves the whole
// layer out, locks included; the reason goes to the notices, except when there is simply no such
// file.
bool EngineConfig::readMachineFile(Entries* lines, QString* fileName)
{
    *fileName = MachineConfigFile::find();
    if (fileName->isEmpty())
        return false;
    const QString distrust = MachineConfigFile::distrust(*fileName);
    if (!distrust.isEmpty()) {
        m_notices.append(QStringLiteral("Configuração da máquina ignorada: %1").arg(distrust));
        return false;
    }
    bool hasSection = false;
    QString why;
    if (!readEntries(*fileName, lines, &hasSection, &why)) {
        m_notices.append(
            QStringLiteral("Configuração da máquina ignorada: não foi possível ler %1 (%2)").arg(*fileName, why));
        return false;
    }
    // A pass of its own, so a Locked line works wherever it stands in the file.
    for (const auto& [key, value] : std::as_const(*lines)) {
        if (key == QLatin1String("Locked"))
            takeLocks(value, *fileName);
    }
    return true;
}

// Locked keys are assigned here like the others, as the locks bind only the other two files. Each
// lock counts as a loaded setting, so a machine file that only locks defaults still counts.
int EngineConfig::assignMachineFile(const Entries& lines, const QString& fileName)
{
    int loaded = 0;
    for (const auto& [key, value] : lines) {
        if (key == QLatin1String("Locked"))
            continue;
        // Every local user can read this file: a password there would be everyone's.
        if (key == QLatin1String("RegPass") || key == QLatin1String("ProxyPass")) {
            m_notices.append(
                QStringLiteral("Configuração da máquina: %1 não é aceita em %2, que todos os usuários podem "
                               "ler; a senha fica no arquivo de cada operador")
                    .arg(key, fileName));
            continue;
        }
        // Only the provisioning branch undoes the escapes here, because assign does so itself.
        // Done twice, an escaped backslash followed by n would end up as a line feed.
        if (ProvisionedKeys::isProvisioningKey(key) ? takeProvisioningKey(key, unescaped(value)) : assign(key, value))
            ++loaded;
    }
    return loaded + int(m_locked.size());
}

// The copy is the operator's to read and write, like the operator's own file: it can set nothing the operator's
// file could not, and what the server may not set is left out as it is from a download.
int EngineConfig::loadProvisionedCopy()
{
    if (!QFile::exists(m_provisionedFile))
        return 0;
    Entries lines;
    bool hasSection = false;
    QString why;
    if (!readEntries(m_provisionedFile, &lines, &hasSection, &why)) {
        m_notices.append(
            QStringLiteral("Configuração remota ignorada: não foi possível ler %1 (%2)").arg(m_provisionedFile, why));
        return 0;
    }
    int loaded = 0;
    for (const auto& [key, value] : std::as_const(lines)) {
        // Passed over without a notice, unlike a locked key in the operator's file.
        if (m_locked.contains(key))
            continue;
        const QString refused = refusedFromServer(key);
        if (!refused.isEmpty()) {
            m_notices.append(QStringLiteral("Configuração remota: %1 ignorada: %2").arg(key, refused));
            continue;
        }
        if (assign(key, value))
            ++loaded;
    }
    return loaded;
}

// Expects a key that isProvisioningKey accepts: whatever is neither the URL nor the hours is
// stored as the CA file, so another provisioning key would need its own branch before that. A
// refused value leaves the member at its default and adds a notice. An empty URL or CA file is
// accepted and clears the setting.
bool EngineConfig::takeProvisioningKey(const QString& key, const QString& value)
{
    auto refuse = [&](const QString& why) {
        m_notices.append(QStringLiteral("Configuração %1 ignorada: %2").arg(key, why));
        return false;
    };
    const QString text = value.trimmed();
    if (text.size() > MaxTextLength)
        return refuse(QStringLiteral("mais de %1 caracteres").arg(MaxTextLength));
    if (key == QLatin1String("ProvisioningUrl")) {
        const QUrl url(text, QUrl::StrictMode);
        // Settings that send calls elsewhere travel only over a connection whose server was verified.
        if (!text.isEmpty() && (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()))
            return refuse(QStringLiteral("use um endereço https://"));
        m_provisioningUrl = text;
        return true;
    }
    if (key == QLatin1String("ProvisioningHours")) {
        bool ok = false;
        // Blank or non-numeric text fails here, so unlike the other two keys this one can't be
        // cleared with an empty value.
        const int hours = text.toInt(&ok);
        if (!ok || hours < 1 || hours > MaxProvisioningHours)
            return refuse(QStringLiteral("use um número de 1 a %1").arg(MaxProvisioningHours));
        m_provisioningHours = hours;
        return true;
    }
    // A relative path would depend on the directory the program was started in.
    if (!text.isEmpty() && !QDir::isAbsolutePath(text))
        return refuse(QStringLiteral("use um caminho absoluto"));
    m_provisioningCaFile = text;
    return true;
}

// Gives the reason a key may not come from the server, or an empty text when it may. The known
// names come from a default object's entries, built once, so a setting missing from entries() is
// not treated as one here.
QString EngineConfig::refusedFromServer(const QString& key)
{
    static const QHash<QString, QString> known = EngineConfig().entryMap();
    // The window's video panels are the running program's, never a setting.
    const bool setting =
        known.contains(key) && key != QLatin1String("RemoteVideoWindow") && key != QLatin1String("LocalVideoWindow");
    return ProvisionedKeys::refusedFromServer(key, setting);
}

// Checks a downloaded file without changing any setting. An empty result means it is usable, and
// only then is *usable written, holding just the section line and the permitted keys. A forbidden
// key is dropped with one notice however often it occurs, while a bad value rejects the file.
// Notices may already have been added when a problem is returned.
QString EngineConfig::CheckProvisioned(const QByteArray& content, QByteArray* usable, QStringList* notices) const
{
    if (content.size() > MaxFileSize)
        return QStringLiteral("arquivo maior que 1 MiB");
    Entries lines;
    bool hasSection = false;
    QString why;
    // A parse that succeeds without finding the section leaves the reason empty, which is how the
    // message below tells the two cases apart.
    if (!parseEntries(content, &lines, &hasSection, &why) || !hasSection)
        return QStringLiteral("não é um arquivo de configuração do VONTEL (%1)")
            .arg(why.isEmpty() ? QStringLiteral("falta a linha [VONTEL]") : why);
    QByteArray out = QByteArray(Section) + '\n';
    QStringList told;
    for (const auto& [key, value] : std::as_const(lines)) {
        const QString refused = refusedFromServer(key);
        if (!refused.isEmpty()) {
            if (!told.contains(key)) {
                told.append(key);
                notices->append(QStringLiteral("Configuração remota: %1 ignorada: %2").arg(key, refused));
            }
            continue;
        }
        // One bad value and the server's file is not what its administrator meant: none of it is taken.
        const QString problem = ProvisionedKeys::valueProblem(key, unescaped(value));
        if (!problem.isEmpty())
            return QStringLiteral("valor inválido em %1 (%2)").arg(key, problem);
        // The value is written as it arrived, still escaped, since assign undoes the escapes when
        // the copy is loaded. Passing it through escaped would double every backslash.
        out += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    *usable = out;
    return {};
}

// Adds to m_locked the settings named in a comma-separated list. "RegUser, RegUser,Foo" locks
// RegUser once and reports Foo. The passwords can't be locked because the machine file may not
// supply them, so a lock would leave the operator without a way to set one.
void EngineConfig::takeLocks(const QString& names, const QString& fileName)
{
    static const QHash<QString, QString> known = EngineConfig().entryMap();
    for (const QString& part : names.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty() || m_locked.contains(name))
            continue;
        if (name == QLatin1String("RegPass") || name == QLatin1String("ProxyPass")) {
            m_notices.append(QStringLiteral("Configuração da máquina: %1 não pode ser bloqueada em %2; ignorado")
                                 .arg(name, fileName));
        } else if (!known.contains(name)) {
            m_notices.append(
                QStringLiteral("Configuração da máquina: Locked cita %1, que não é uma configuração; ignorado")
                    .arg(name));
        } else {
            m_locked.append(name);
        }
    }
}

// Every setting as unescaped text, in the order Store writes it. The keys must match those assign
// knows, or a saved line would not be read back. Numbers are always formatted the same way, which
// lets Load and Store compare settings as plain text.
EngineConfig::Entries EngineConfig::entries() const
{
    Entries out;
    auto text = [&out](const char* key, const QString& value) { out.append({QLatin1String(key), value}); };
    auto number = [&out](const char* key, qlonglong value) {
        out.append({QLatin1String(key), QString::number(value)});
    };
    number("ListenPort", m_listenPort);
    number("RemoteVideoWindow", qlonglong(m_remoteVideoWindow));
    number("LocalVideoWindow", qlonglong(m_localVideoWindow));
    number("AutoAnswerEnabled", m_autoAnswerEnabled);
    text("StunServer", m_stunServer);
    text("UserAgent", m_userAgent);
    text("CallerId", m_callerId);
    text("RegDomain", m_regDomain);
    text("RegUser", m_regUser);
    text("RegPass", m_regPass);
    text("RegAuthId", m_regAuthId);
    number("RegExpire", m_regExpire);
    text("ProxyDomain", m_proxyDomain);
    text("ProxyUser", m_proxyUser);
    text("ProxyPass", m_proxyPass);
    number("EchoCancelationEnabled", m_echoCancelation);
    number("NoiseReductionEnabled", m_noiseReduction);
    number("AutoGainControlEnabled", m_autoGainControl);
    text("CodecOrder", m_codecOrder);
    text("ActivePlaybackDevice", m_activePlaybackDevice);
    text("ActiveRecordDevice", m_activeRecordDevice);
    text("ActiveNetworkInterface", m_activeNetworkInterface);
    text("ActiveVideoDevice", m_activeVideoDevice);
    number("DoNotDisturb", m_doNotDisturb);
    text("ForwardAddress", m_forwardAddress);
    text("ForwardWhen", m_forwardWhen);
    number("ForwardAfterSeconds", m_forwardAfterSeconds);
    text("ScreenPopUrl", m_screenPopUrl);
    text("ScreenPopCommand", m_screenPopCommand);
    text("ScreenPopWhen", m_screenPopWhen);
    text("HoldMusicFile", m_holdMusicFile);
    text("RingDevice", m_ringDevice);
    number("RecordingChannels", m_recordingChannels);
    number("QualityLossPercent", m_qualityLossPercent);
    number("QualityJitterMs", m_qualityJitterMs);
    number("QualityRoundTripMs", m_qualityRoundTripMs);
    out += m_security.entries();
    return out;
}

// For lookups by key; the order is lost, so Store walks entries() instead.
QHash<QString, QString> EngineConfig::entryMap() const
{
    QHash<QString, QString> map;
    for (const auto& [key, value] : entries())
        map.insert(key, value);
    return map;
}

// Writes the operator's layer only. A failure throws, and the settings in memory are unchanged by
// it.
void EngineConfig::Store(const QString& fileName)
{
    // Keep what the operator had before the first-start rule overwrites it.
    if (!m_unreadableFile.isEmpty() && QFileInfo(m_unreadableFile) == QFileInfo(fileName) && QFile::exists(fileName)) {
        const QString backup = fileName + QStringLiteral(".bak");
        // QFile::copy does not overwrite, so an older backup has to go first. If copying fails,
        // renaming is tried, and if that fails too the exception leaves the operator's file where
        // it was.
        QFile::remove(backup);
        if (!QFile::copy(fileName, backup) && !QFile::rename(fileName, backup))
            throw VontelError(QStringLiteral("Não foi possível guardar uma cópia de %1").arg(fileName));
        QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Never a silent reset: the operator learns what happened and where the old settings are.
        m_notices.append(
            QStringLiteral(
                "Configurações redefinidas: não foi possível ler %1 (%2); o arquivo anterior foi guardado em %3")
                .arg(fileName, m_unreadableReason, backup));
    }
    // Cleared so that the next Store does not replace the backup with the file written now.
    m_unreadableFile.clear();

    QString out = QString::fromLatin1(Section) + QLatin1Char('\n');
    for (const auto& [key, value] : entries()) {
        // A value equal to the layer beneath is left out, so a later change by the administrator
        // or the server still reaches this operator. With RegExpire at 600 beneath, 600 writes
        // nothing and 300 writes a line; going back to 600 removes it. Locked keys are never
        // written, as Load would ignore them.
        if (value != m_beneath.value(key) && !m_locked.contains(key))
            out += key + QLatin1Char('=') + escaped(value) + QLatin1Char('\n');
    }

    // Written aside and renamed into place, owner-only from the start since it holds passwords.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw VontelError(QStringLiteral("Não foi possível gravar %1: %2").arg(fileName, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(out.toUtf8());
    // commit also reports an error from the write before it, and on failure the previous file
    // stays as it was.
    if (!file.commit())
        throw VontelError(QStringLiteral("Não foi possível gravar %1: %2").arg(fileName, file.errorString()));
}
