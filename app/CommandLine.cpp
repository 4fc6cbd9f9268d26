/*
 * Turns the argument list into one result: text to print with an exit code, a request for the
 * running program, or an address to dial. parse checks in a fixed order, syntax first, then help
 * and version, then the command options, then the links, and the first error ends it with code 2.
 * addressOfLink reduces a link to what is dialled, and its empty answer becomes an error in parse.
 * Nothing here prints, exits or opens a socket: the outcome is only in the returned fields.
 */
#include "app/CommandLine.h"

#include "core/Version.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QUrl>

namespace {

const char HelpText[] = "Uso: vontel [opções] [endereço]\n"
                        "Softphone SIP para operadores.\n"
                        "\n"
                        "Opções:\n"
                        "  -h, --help     mostra esta ajuda e termina\n"
                        "  -v, --version  mostra a versão e termina\n"
                        "\n"
                        "Comandos para o programa já aberto (atalhos de teclado, scripts):\n"
                        "  --answer       atende a chamada que está tocando, como \"Sim\"\n"
                        "  --refuse       recusa a chamada que está tocando, como \"Não\"\n"
                        "  --hangup       encerra a chamada da linha mostrada, como o botão de chamada\n"
                        "  --hold         retém ou recupera a chamada da linha mostrada\n"
                        "  --dnd on|off   liga ou desliga o \"Não perturbe\"\n"
                        "  --status       mostra as seis linhas em JSON\n"
                        "  --mask on|off  mascara a gravação da chamada da linha mostrada (dados de cartão)\n"
                        "                 ou a retoma\n"
                        "  Saída: 0 feito; 1 o programa não pôde (o motivo numa linha); 2 opções erradas;\n"
                        "  3 nenhum programa aberto respondeu.\n"
                        "\n"
                        "Endereço:\n"
                        "  sip:2001@pbx, tel:+551130000000 ou callto:2001 é discado; com o programa já aberto,\n"
                        "  a janela aberta disca e vem para a frente.\n";

} // namespace

QString CommandLine::addressOfLink(const QString& link)
{
    // No colon gives -1 and a leading colon gives 0. Both mean there is no scheme, so a bare 2001
    // is refused.
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QString scheme = link.left(colon).toLower();
    QString rest = link.mid(colon + 1);
    // sip:2001@pbx comes back unchanged, with any percent-encoding and parameters kept, while sip:
    // alone gives nothing.
    if (scheme == QLatin1String("sip") || scheme == QLatin1String("sips"))
        return rest.isEmpty() ? QString() : link;
    if (scheme != QLatin1String("tel") && scheme != QLatin1String("callto"))
        return {};
    // Desktops pass links percent-encoded; callto: is also written callto://name.
    rest = QUrl::fromPercentEncoding(rest.toUtf8()).trimmed();
    if (scheme == QLatin1String("callto")) {
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        return rest;
    }
    // tel: parameters (;phone-context=...) and the visual separators of RFC 3966 are not dialled.
    rest = rest.section(QLatin1Char(';'), 0, 0);
    // The hyphen stands first in the class so that it is literal and not a range.
    // tel:+55-11-3000-0000;phone-context=x has lost its tail above and ends as +551130000000.
    rest.remove(QRegularExpression(QStringLiteral("[-.() ]")));
    return rest;
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine result;
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(version);
    using Command = ControlProtocol::Request::Command;
    // One table serves both to register the options and to find the one given. A value name such
    // as on|off makes the parser require a value, so --dnd as the last argument already fails in
    // parser.parse.
    const std::pair<QCommandLineOption, Command> commands[] = {
        {QCommandLineOption(QStringLiteral("answer")), Command::Answer},
        {QCommandLineOption(QStringLiteral("refuse")), Command::Refuse},
        {QCommandLineOption(QStringLiteral("hangup")), Command::Hangup},
        {QCommandLineOption(QStringLiteral("hold")), Command::Hold},
        {QCommandLineOption(QStringLiteral("dnd"), QString(), QStringLiteral("on|off")), Command::DoNotDisturb},
        {QCommandLineOption(QStringLiteral("status")), Command::Status},
        {QCommandLineOption(QStringLiteral("mask"), QString(), QStringLiteral("on|off")), Command::Mask},
    };
    for (const auto& command : commands)
        parser.addOption(command.first);
    parser.addPositionalArgument(QStringLiteral("address"), QString());
    // A command may already be stored when a later check fails, so control is cleared: a failed
    // result never carries a request.
    auto fail = [&result](const QString& text) {
        result.exitNow = true;
        result.exitCode = 2;
        result.control.reset();
        result.output = QStringLiteral("vontel: ") + text + QStringLiteral("\n\n") + QString::fromUtf8(HelpText);
        return result;
    };
    // parse only reports an error, where QCommandLineParser::process would print it and end the
    // program by itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Decided before the commands are looked at, so --help --hangup prints the help, sends nothing
    // and keeps exit code 0. An unknown option has failed above even beside --help.
    if (parser.isSet(help) || parser.isSet(version)) {
        result.exitNow = true;
        result.output = parser.isSet(help) ? QString::fromUtf8(HelpText)
                                           : QStringLiteral("vontel %1\n").arg(QLatin1String(VontelVersion));
        return result;
    }
    for (const auto& [option, kind] : commands) {
        if (!parser.isSet(option))
            continue;
        // Filled by an earlier round of the loop: --hold --hangup ends here. The same plain option
        // given twice counts as one.
        if (result.control)
            return fail(QStringLiteral("um comando só"));
        ControlProtocol::Request request;
        request.command = kind;
        if (kind == Command::DoNotDisturb || kind == Command::Mask) {
            // There is one value per use, so --dnd on --dnd off gives two and is refused instead
            // of the last one winning. The comparison minds letter case: ON fails too.
            const QStringList values = parser.values(option);
            if (values.size() != 1 || (values[0] != QLatin1String("on") && values[0] != QLatin1String("off")))
                return fail(QStringLiteral("--%1 pede on ou off").arg(option.names().constFirst()));
            request.on = values[0] == QLatin1String("on");
        }
        result.control = request;
    }
    const QStringList links = parser.positionalArguments();
    if (result.control && !links.isEmpty())
        return fail(QStringLiteral("um comando não leva endereço"));
    if (links.size() > 1)
        return fail(QStringLiteral("um endereço só"));
    if (!links.isEmpty()) {
        result.address = addressOfLink(links.first());
        // Also catches a link that reduces to nothing, such as tel:--- once its separators are
        // gone.
        if (result.address.isEmpty())
            return fail(QStringLiteral("endereço não reconhecido: ") + links.first());
    }
    return result;
}
