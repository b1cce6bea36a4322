/*
 * Brings error texts to the user: textOf() gets the text out of an exception, report() gives it to
 * the installed sink or else a modal box, and reportLater() queues the same call for the event
 * loop.
 */
#include "app/errorreport.h"

#include "app/applicationtitle.h"

#include <QApplication>
#include <QMessageBox>

GrombleError::GrombleError(const QString &text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

namespace errorreport {
namespace {
Sink &sink()
{
    static Sink s;
    return s;
}
} // namespace

void report(const QString &text)
{
    if (sink()) {
        sink()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, ApplicationTitle::instance().text(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // Texts carry file and folder names: "<b>Maps</b>" is a name, not markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void reportLater(QObject *context, const QString &text)
{
    QMetaObject::invokeMethod(context, [text] { report(text); }, Qt::QueuedConnection);
}

Sink setSink(Sink s)
{
    Sink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

QString textOf(const std::exception &e)
{
    // what() holds UTF-8 for this class, which fromLocal8Bit() could misread under another code
    // page, so the stored QString is returned.
    if (const auto *ge = dynamic_cast<const GrombleError *>(&e))
        return ge->text();
    return QString::fromLocal8Bit(e.what());
}

} // namespace errorreport
