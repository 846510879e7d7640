#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;

namespace reelhome {

// One Reelhome window per person: the first start listens on a local socket
// named for this user (in $XDG_RUNTIME_DIR where there is one, else in the
// user's temporary folder, which macOS keeps per user); a later start hands
// the movies it was given to that window and ends. Only a peer of the same
// user is listened to, or handed anything. Lives on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Listening {
        // This start is the one others hand over to.
        started,
        // A window that answers holds the name: hand over to it.
        other_window,
        // Neither: the program runs on its own.
        failed,
    };

    // `name` replaces the per-user socket name (tests use their own).
    explicit SingleInstance(std::optional<QString> name = std::nullopt, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `movies` (none: nothing to open, only show the window) to the
    // window already open, all in one request; true once it took them.
    // Up to `attempts` connections are tried a moment apart, for a window
    // that answered a moment ago; a request once sent is not sent again, so
    // no movie arrives twice. Waits a few seconds at most, before any window
    // of this start exists.
    bool hand_over(const QStringList& movies, int attempts = 1);
    // Becomes the one that others hand over to, unless a window already
    // answers on the name. Two starts at the same moment agree on one.
    Listening listen();

    const QString& name() const { return _name; }

Q_SIGNALS:
    // Another start asked for `movies`, in order (none: only to be shown).
    void movies_handed_over(QStringList movies);

private:
    void _accept();

    QString _name;
    QLocalServer* _server = nullptr;
};

}  // namespace reelhome
