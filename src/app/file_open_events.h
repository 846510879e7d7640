#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace reelhome {

// The files macOS asks the program to open (a movie double-clicked in the
// Finder, dropped on the Dock icon, "Open With"): they arrive as
// QFileOpenEvent on the application, the first one before the window may
// exist, so a file waits until a receiver is set. Elsewhere no such event
// comes and this does nothing.
class FileOpenEvents : public QObject {
    Q_OBJECT
public:
    // Watches the application from now on.
    explicit FileOpenEvents(QObject* parent = nullptr);
    ~FileOpenEvents() override;

    // Receives the file that waits, if any, and every later one.
    void set_receiver(std::function<void(const QString&)> receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QString&)> _receiver;
    std::optional<QString> _waiting;
};

}  // namespace reelhome
