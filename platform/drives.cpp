#include "platform/drives.h"

#include <QList>
#include <QSet>

namespace platform {
namespace {

// Mountinfo writes blanks, tabs, newlines and backslashes in paths as octal
// escapes ("\040").
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3)
                            | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

bool isPseudoType(const QString &type)
{
    static const QSet<QString> pseudo{
        QStringLiteral("proc"),        QStringLiteral("sysfs"),      QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),     QStringLiteral("devpts"),     QStringLiteral("devtmpfs"),
        QStringLiteral("mqueue"),      QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("pstore"),     QStringLiteral("bpf"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),    QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),      QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("nsfs"),       QStringLiteral("selinuxfs"),
        QStringLiteral("nfsd"),        QStringLiteral("rootfs"),     QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.lxcfs"),
    };
    return pseudo.contains(type);
}

bool under(const QString &path, const QString &dir)
{
    return path == dir || path.startsWith(dir + QLatin1Char('/'));
}

// Places the system mounts for its own use, not for a person to browse.
bool isSystemPlace(const QString &mountPoint)
{
    if (under(mountPoint, QStringLiteral("/run/media")))
        return false; // where desktops mount sticks and discs
    for (const char *dir : {"/proc", "/sys", "/dev", "/run", "/var/run", "/snap"}) {
        if (under(mountPoint, QLatin1String(dir)))
            return true;
    }
    return false;
}

TDriveType typeOf(const QString &fsType, const QString &mountPoint)
{
    static const QSet<QString> network{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),     QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),    QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("ceph"),     QStringLiteral("glusterfs"),
        QStringLiteral("9p"),         QStringLiteral("davfs"),    QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.davfs2"),
    };
    if (network.contains(fsType))
        return dtNetwork;
    if (fsType == QLatin1String("iso9660") || fsType == QLatin1String("udf"))
        return dtCDROM;
    if (fsType == QLatin1String("tmpfs") || fsType == QLatin1String("ramfs"))
        return dtRAM;
    if (under(mountPoint, QStringLiteral("/media")) || under(mountPoint, QStringLiteral("/run/media")))
        return dtRemovable;
    return dtFixed;
}

QString volumeOf(const QString &source, const QString &fsType, TDriveType type,
                 const QHash<QString, QString> &labels)
{
    if (const auto label = labels.constFind(source); label != labels.constEnd())
        return *label;
    if (type == dtNetwork)
        return source;
    if (source.startsWith(QLatin1String("/dev/")))
        return source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    return fsType;
}

} // namespace

std::vector<Drive> browsableMounts(const QByteArray &mountinfo, const QHash<QString, QString> &labels)
{
    std::vector<Drive> out;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype dash = f.indexOf("-");
        if (f.size() < 5 || dash < 5 || dash + 2 >= f.size())
            continue;
        const QString mountPoint = unescapeMountField(f[4]);
        const QString fsType = unescapeMountField(f[dash + 1]);
        const QString source = unescapeMountField(f[dash + 2]);
        if (!mountPoint.startsWith(QLatin1Char('/')) || isPseudoType(fsType)
            || isSystemPlace(mountPoint))
            continue;
        // A later mount on the same point hides the earlier one.
        std::erase_if(out, [&](const Drive &d) { return d.name == mountPoint; });
        Drive d;
        d.name = mountPoint;
        d.root = mountPoint.endsWith(QLatin1Char('/')) ? mountPoint : mountPoint + QLatin1Char('/');
        d.type = typeOf(fsType, mountPoint);
        d.volume = volumeOf(source, fsType, d.type, labels);
        out.push_back(d);
    }
    return out;
}

} // namespace platform
