#include "base/OrbanaError.h"

EOrbanaError::EOrbanaError(QString message) : sMessage(std::move(message)), sUtf8(sMessage.toStdString()) {}
