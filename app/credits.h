#pragma once

#include <QString>

// The people the banner and the about panel name, and how to mail them.
namespace credits {

inline const QString Author = QStringLiteral("Tobin Marsh");
inline const QString AuthorMail = QStringLiteral("tobin.marsh@example.org");
inline const QString CoAuthor = QStringLiteral("Ada Ferrow");
inline const QString CoAuthorMail = QStringLiteral("ada.ferrow@example.org");
inline const QString MailSubject = QStringLiteral("?subject=Gromble");

} // namespace credits
