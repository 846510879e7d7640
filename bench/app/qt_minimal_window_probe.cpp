// The reference: the least a Qt Widgets window costs on this machine.
#include "startup_probe_report.h"

#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setMinimumSize(800, 700);
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    return report_when_shown(application, window);
}
