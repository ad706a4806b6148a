#pragma once

#include "service/JsonLookup.h"

#include <QString>

// Members of a message (an element of a message list or of a full fetch) as the grid, the
// reading pane and a forwarded e-mail show them.

// The sender: a firm's companyName followed by its companyNameContinued, else a person's
// first and last name, else the sender's e-Delivery address; empty when the message names
// none of these.
QString sendertext(const JsonValue& message);

// A service timestamp as Warsaw date, yyyy-mm-dd, and as Warsaw date and time,
// yyyy-mm-dd hh:nn:ss. Empty for blank input; AppError for text that is no timestamp.
QString warsawDate(const QString& utc);
QString warsawDateTime(const QString& utc);
