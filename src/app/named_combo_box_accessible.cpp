/*
 * Registers a factory with Qt's accessibility layer that wraps named combo boxes, so that the
 * current entry is reported as the value and the popup can be opened as an action.
 */
#include "named_combo_box_accessible.h"

#include <QAccessibleWidget>
#include <QComboBox>

namespace reelhome {
namespace {

class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == showMenuAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* named_combo_box_factory(const QString& class_name, QObject* object)
{
    auto* combo = qobject_cast<QComboBox*>(object);
    // Qt tries the factories for each class name up the inheritance chain, so a subclass arrives
    // here again as QComboBox. Returning nullptr leaves the object to Qt's other factories.
    if (!combo || class_name != QLatin1String("QComboBox") || combo->accessibleName().isEmpty())
        return nullptr;
    return new NamedComboBoxAccessible(combo);
}

}  // namespace

void install_named_combo_box_accessibility()
{
    // A static initialiser runs once, so later calls register nothing.
    static const bool installed = [] {
        QAccessible::installFactory(named_combo_box_factory);
        return true;
    }();
    (void)installed;
}

}  // namespace reelhome
