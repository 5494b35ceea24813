#pragma once
// Changes that other programs make to a server database, as they commit.
//
// The listener keeps a connection of its own on a thread of its own that
// LISTENs on a channel; the database's triggers send "<source>:<writer>" on
// it (the writer being the connection name of the program that wrote,
// pg::programConnectionName()). Notifications of this program's own
// connections are left out; the others are gathered for a short while and
// handed on together as the sources they name. When the connection is lost
// the listener says so, tries again every few seconds, and once it is back
// reports every source as changed, since anything may have happened
// meanwhile.
//
// On a SQLite file nothing is announced and the listener stays idle.

#include "db/connection_settings.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <string>

namespace tavrin::db {

namespace detail {
class ListenerCore;
}

class ChangeListener : public QObject {
    Q_OBJECT
public:
    // Starts listening at once (for a server database).
    ChangeListener(const ConnectionSettings &settings, std::string channel, QObject *parent = nullptr);
    ~ChangeListener() override;

signals:
    // Other programs changed these sources; allChanged when what changed is
    // not known (the connection was lost and is back).
    void changed(const QStringList &sources, bool allChanged);
    // The listener lost its connection to the server / has it again.
    void connectionLost(const QString &message);
    void connectionRestored();

private:
    QThread thread_;
    detail::ListenerCore *core_ = nullptr;
    bool lostReported_ = false;
};

} // namespace tavrin::db
