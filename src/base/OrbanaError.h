#pragma once

#include <QString>
#include <exception>
#include <string>

// The one error kind of the program: it carries the German message that the
// window which started the action shows to the user.
class EOrbanaError : public std::exception {
public:
    explicit EOrbanaError(QString message);
    const QString& Message() const { return sMessage; }
    const char* what() const noexcept override { return sUtf8.c_str(); }

private:
    QString sMessage;
    std::string sUtf8;
};

// The user's own cancel: a run ends without an error box.
class EBenutzerabbruch : public EOrbanaError {
public:
    explicit EBenutzerabbruch(QString message = QStringLiteral("Benutzerabbruch")) : EOrbanaError(std::move(message)) {}
};
