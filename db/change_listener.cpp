#include "db/change_listener.h"

#include "db/db_error.h"
#include "db/pg_connection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <set>
#include <utility>

namespace tavrin::db {
namespace detail {

namespace {
// How long notifications are gathered before they are handed on: a bulk
// write of another desk arrives as one change, and a second is far within
// the second the user waits.
constexpr int kGatherMs = 100;
// How often a lost connection is tried again.
constexpr int kRetryMs = 2000;
} // namespace

// The listener's connection, notifier and timers; lives on the listener's thread.
class ListenerCore : public QObject {
    Q_OBJECT
public:
    ListenerCore(std::string conninfo, std::string channel) : conninfo_(std::move(conninfo)), channel_(std::move(channel))
    {
        gather_.setSingleShot(true);
        gather_.setInterval(kGatherMs);
        retry_.setSingleShot(true);
        retry_.setInterval(kRetryMs);
        connect(&gather_, &QTimer::timeout, this, &ListenerCore::handOn);
        connect(&retry_, &QTimer::timeout, this, &ListenerCore::connectToServer);
    }

    void connectToServer()
    {
        try {
            auto server = std::make_unique<pg::PgConnection>(conninfo_);
            server->execScript("LISTEN " + channel_);
            notifier_ = std::make_unique<QSocketNotifier>(server->socket(), QSocketNotifier::Read);
            connect(notifier_.get(), &QSocketNotifier::activated, this, &ListenerCore::read);
            server_ = std::move(server);
            emit up();
            if (lost_) {
                lost_ = false;
                emit changed({}, true);
            }
        } catch (const DbError &e) {
            loseConnection(QString::fromUtf8(e.what()));
        }
    }

signals:
    void up();
    void down(const QString &message);
    void changed(const QStringList &sources, bool allChanged);

private:
    void read()
    {
        try {
            for (const pg::Notification &n : server_->takeNotifications()) {
                const auto colon = n.payload.rfind(':');
                const std::string source = n.payload.substr(0, colon);
                if (colon != std::string::npos && n.payload.substr(colon + 1) == pg::programConnectionName())
                    continue;
                pending_.insert(source);
            }
        } catch (const DbError &e) {
            loseConnection(QString::fromUtf8(e.what()));
            return;
        }
        if (!pending_.empty() && !gather_.isActive())
            gather_.start();
    }

    void handOn()
    {
        QStringList sources;
        for (const std::string &s : pending_)
            sources << QString::fromStdString(s);
        pending_.clear();
        emit changed(sources, false);
    }

    void loseConnection(const QString &message)
    {
        notifier_.reset();
        server_.reset();
        if (!lost_) {
            lost_ = true;
            emit down(message);
        }
        retry_.start();
    }

    std::string conninfo_;
    std::string channel_;
    std::unique_ptr<pg::PgConnection> server_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer gather_{this};
    QTimer retry_{this};
    std::set<std::string> pending_;
    bool lost_ = false;
};

} // namespace detail

ChangeListener::ChangeListener(const ConnectionSettings &settings, std::string channel, QObject *parent)
    : QObject(parent)
{
    if (settings.engine != Engine::Postgres)
        return;
    core_ = new detail::ListenerCore(settings.conninfo, std::move(channel));
    core_->moveToThread(&thread_);
    connect(core_, &detail::ListenerCore::up, this, [this] {
        if (std::exchange(lostReported_, false))
            emit connectionRestored();
    });
    connect(core_, &detail::ListenerCore::down, this, [this](const QString &message) {
        lostReported_ = true;
        emit connectionLost(message);
    });
    connect(core_, &detail::ListenerCore::changed, this, &ChangeListener::changed);
    thread_.setObjectName(QStringLiteral("change listener"));
    thread_.start();
    QMetaObject::invokeMethod(core_, &detail::ListenerCore::connectToServer, Qt::QueuedConnection);
}

ChangeListener::~ChangeListener()
{
    if (!core_)
        return;
    detail::ListenerCore *core = core_;
    QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

} // namespace tavrin::db

#include "change_listener.moc"
