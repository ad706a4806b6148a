#pragma once

#include <QString>

// The text folded for matching: lower case, accents dropped (by canonical decomposition), and
// the letters that do not decompose (ł, ø, đ, ß...) put in their plain Latin form. The grid's
// quick filter and the local text index fold alike, so a word finds the same letters in both.
QString foldForFilter(const QString& text);
