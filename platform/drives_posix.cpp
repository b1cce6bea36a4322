#include "platform/drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform {
namespace {

// udev's by-label links: the link's name is the label (blanks written as
// "\x20"), its target the device.
QHash<QString, QString> deviceLabels()
{
    QHash<QString, QString> labels;
    const QDir byLabel(QStringLiteral("/dev/disk/by-label"));
    for (const QFileInfo &link : byLabel.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        QString label = link.fileName();
        label.replace(QLatin1String("\\x20"), QLatin1String(" "));
        labels.insert(link.canonicalFilePath(), label);
    }
    return labels;
}

bool isDirectory(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<Drive> drives()
{
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return {{QStringLiteral("/"), QStringLiteral("/"), {}, dtFixed}};
    std::vector<Drive> found = browsableMounts(mountinfo.readAll(), deviceLabels());
    // Single files bind-mounted into place (containers do this) are no place
    // to browse. Network mounts are not asked: a dead server would hang here.
    std::erase_if(found, [](const Drive &d) { return d.type != dtNetwork && !isDirectory(d.root); });
    return found;
}

} // namespace platform
