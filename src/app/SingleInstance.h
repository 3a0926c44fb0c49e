#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quillon {

// One running copy per user: the first copy listens on a local socket named after the instance
// name; a later copy finds it there, asks it to come to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& instanceName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket name: the instance name made per user.
    static QString serverName(const QString& instanceName);

    // True when another copy already runs. Otherwise this copy becomes the one that listens.
    bool InstanceExists();
    // Asks the running copy to raise its window; false when it cannot be reached.
    bool ActivateInstance();
    bool listening() const { return m_server.isListening(); }

signals:
    void activateRequested();

private:
    void onConnection();
    QString m_name;
    QLocalServer m_server;
};

} // namespace quillon
