#include "app/resource_path.h"

#include "base/resource_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace reelhome {
namespace {

std::mutex override_mutex;
std::optional<QString> root_override;

QString canonical_or_absolute(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// A packaged program is recognised by where its executable sits (see
// packaged_resource_directory); its assets are used when the package holds
// them.
QString packaged_root()
{
    if (!QCoreApplication::instance())
        return {};
    const QString resources = packaged_resource_directory();
    if (resources.isEmpty() || !QFileInfo(resources + QStringLiteral("/assets")).isDir())
        return {};
    return canonical_or_absolute(resources);
}

}  // namespace

QString resource_root()
{
    {
        std::lock_guard lock(override_mutex);
        if (root_override)
            return *root_override;
    }
    const QString packaged = packaged_root();
    if (!packaged.isEmpty())
        return packaged;
    // Everywhere else (a build tree, a copied binary) the assets compiled
    // into the program serve, so no path of the machine that built it is
    // ever consulted.
    return QStringLiteral(":/reelhome");
}

QString resource_path(const QString& relative_path)
{
    return QDir(resource_root()).filePath(relative_path);
}

void set_resource_root_override(std::optional<QString> root)
{
    std::lock_guard lock(override_mutex);
    root_override = std::move(root);
}

}  // namespace reelhome
