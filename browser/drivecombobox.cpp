/*
 * Fills a combo box with the drives and reports when the user moves to another one. Each item
 * carries its root as data, which currentRoot reads back. m_shown remembers the index last shown,
 * so that picking the same drive again stays silent.
 */
#include "browser/drivecombobox.h"

#include "browser/browserpaths.h"
#include "platform/directorylist.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// 16 x 16 pictures, one per kind of drive.
QIcon driveIcon(platform::DriveType type)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QColor edge(64, 64, 64);
    switch (type) {
    case platform::DriveType::CdRom: // a disc
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(edge);
        p.setBrush(QColor(210, 214, 226));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(QColor(160, 200, 240));
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(7, 7, 2, 2));
        break;
    case platform::DriveType::Removable: // a stick
        p.setPen(edge);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(6, 1, 4, 4);
        p.setBrush(QColor(40, 90, 170));
        p.drawRect(4, 5, 8, 10);
        p.fillRect(6, 8, 4, 2, QColor(120, 170, 230));
        break;
    default: { // a hard disk box; network and memory drives get a mark on it
        p.setPen(edge);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(1, 5, 14, 7);
        p.fillRect(2, 10, 12, 1, QColor(150, 150, 150));
        p.fillRect(12, 7, 2, 1, type == platform::DriveType::RamDisk ? QColor(230, 170, 0) : QColor(0, 190, 0));
        if (type == platform::DriveType::Network) {
            p.setPen(QColor(0, 90, 170));
            p.drawLine(8, 12, 8, 15);
            p.drawLine(3, 15, 13, 15);
        }
        break;
    }
    }
    // The painter is still alive at this point, so it is ended by hand before the image is
    // converted.
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

} // namespace

DriveComboBox::DriveComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setIconSize(QSize(16, 16));
    setDrives(platform::drives(), platform::workingDirectory());
    // activated is emitted for the user's choices only, so setCurrentIndex in setDrives does not
    // lead to driveChanged.
    connect(this, &QComboBox::activated, this, &DriveComboBox::chosen);
}

void DriveComboBox::setDrives(const std::vector<platform::Drive> &drives, const QString &workingDirectory)
{
    clear();
    QStringList roots;
    for (const platform::Drive &d : drives) {
        // A drive named "D:" with the volume "UT" reads "D: [UT]"; without a volume the name
        // stands alone.
        const QString text = d.volume.isEmpty() ? d.name : d.name + QStringLiteral(" [%1]").arg(d.volume);
        addItem(driveIcon(d.type), text, d.root);
        roots.append(d.root);
    }
    // roots has the order of the items, so the index found is also the item's index.
    m_shown = browserpath::rootHolding(roots, workingDirectory);
    // Needed for -1 as well: Qt makes the first item added to an empty box current, and this
    // clears that choice when no root holds the directory.
    setCurrentIndex(m_shown);
    // The field is narrow; the open list is as wide as its longest entry.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 8);
}

QString DriveComboBox::currentRoot() const
{
    // With no current item the data is an invalid QVariant, which gives an empty string.
    return currentData().toString();
}

void DriveComboBox::chosen(int index)
{
    if (index == m_shown)
        return;
    // Updated before the signal, so the new index is already in place while the handlers run.
    m_shown = index;
    emit driveChanged();
}
