/*
 * Builds the program's paths by joining fixed names to one top folder, which the constructor
 * cleans and stores. The accessors only put strings together, so a returned path says nothing
 * about whether the file or folder exists.
 */
#include "core/VontelPaths.h"

#include <QDir>

// Cleaning drops a trailing slash: "/srv/tqz/" becomes "/srv/tqz", and the suffixes bring their
// own slash.
VontelPaths::VontelPaths(const QString& topFolder) : m_top(QDir::cleanPath(topFolder)) {}

QString VontelPaths::defaultTopFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:/tqz");
#else
    return QDir::homePath() + QStringLiteral("/tqz");
#endif
}

QString VontelPaths::vontelFolder() const { return m_top + QStringLiteral("/vontel"); }
QString VontelPaths::entranteFolder() const { return vontelFolder() + QStringLiteral("/entrante"); }
QString VontelPaths::serverNameFile() const { return m_top + QStringLiteral("/contatos.srv"); }
QString VontelPaths::configFile() const { return m_top + QStringLiteral("/vontel.ini"); }
QString VontelPaths::ringFile() const { return vontelFolder() + QStringLiteral("/ring.wav"); }
QString VontelPaths::callerNumberFile() const { return entranteFolder() + QStringLiteral("/numero.txt"); }
QString VontelPaths::databaseIniFile() const { return m_top + QStringLiteral("/database.ini"); }
QString VontelPaths::openRowsFile() const { return vontelFolder() + QStringLiteral("/.ligacoes-abertas"); }

QString VontelPaths::pendingRowsFile() const { return vontelFolder() + QStringLiteral("/.ligacoes-pendentes"); }

// The id goes into the name unchanged, so it has to be usable in a file name.
QString VontelPaths::pendingRecordingBase(const QString& id) const
{
    return vontelFolder() + QStringLiteral("/pendente_") + id;
}

QString VontelPaths::engineStateFolder() const { return vontelFolder() + QStringLiteral("/.engine"); }

// Received and placed calls differ in prefix alone: 42 gives "recebida_42" here and "realizada_42"
// below.
QString VontelPaths::receivedRecordingBase(qint64 ligacao) const
{
    return vontelFolder() + QStringLiteral("/recebida_") + QString::number(ligacao);
}

QString VontelPaths::placedRecordingBase(qint64 ligacao) const
{
    return vontelFolder() + QStringLiteral("/realizada_") + QString::number(ligacao);
}
