#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace reelhome {

// One Reelhome window per person: the first start listens on a local socket
// named for this user (in $XDG_RUNTIME_DIR where there is one, else in the
// user's temporary folder, which macOS keeps per user); a later start hands
// the movie it was given to that window and ends. Only a peer of the same
// user is listened to, or handed anything. Lives on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` replaces the per-user socket name (tests use their own).
    explicit SingleInstance(std::optional<QString> name = std::nullopt, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `movie` (empty: nothing to open, only show the window) to the
    // window already open; true once it took it. Waits a few seconds at
    // most, before any window of this start exists.
    bool hand_over(const QString& movie);
    // Becomes the one that others hand over to; false when that fails (the
    // program then simply runs on its own).
    bool listen();

    const QString& name() const { return _name; }

Q_SIGNALS:
    // Another start asked for `movie` (empty: only to be shown).
    void movie_handed_over(QString movie);

private:
    void _accept();

    QString _name;
    QLocalServer* _server = nullptr;
};

}  // namespace reelhome
