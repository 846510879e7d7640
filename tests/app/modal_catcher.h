#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <vector>

// Dismisses every modal message box as soon as it shows and records what it
// said, so handlers that block in QMessageBox::exec() can run in a test.
class ModalCatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        bool parent_is_window;
    };

    explicit ModalCatcher(const QWidget* expected_parent)
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this, expected_parent] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget() == expected_parent});
            box->done(QMessageBox::Ok);
        });
        _timer.start();
    }

    std::vector<Box> boxes;

private:
    QTimer _timer;
};
