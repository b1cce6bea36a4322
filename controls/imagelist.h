#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

// A numbered set of small pictures that list views draw their items with.
class ImageList : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void add(const QIcon &icon) { m_icons.append(icon); }
    QIcon icon(int index) const { return m_icons.value(index); }
    int count() const { return int(m_icons.size()); }

private:
    QList<QIcon> m_icons;
};
