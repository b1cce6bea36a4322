#pragma once

#include <QObject>
#include <QString>

// The application's title: the name of its taskbar entry, apart from the
// window caption. "Gromble" at rest, the progress during a compression run.
class ApplicationTitle : public QObject
{
    Q_OBJECT

public:
    static ApplicationTitle &instance();

    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void changed(const QString &text);

private:
    ApplicationTitle() = default;
    QString m_text;
};
