/*
 * Forces line edits to upper case through a validator that rewrites each input and never rejects
 * it; SetUpperCase also caps the length.
 */
#include "UpperCaseEdit.h"

#include <QLineEdit>

QValidator::State TUpperCaseValidator::validate(QString& input, int&) const
{
    input = input.toUpper();
    return Acceptable;
}

void TUpperCaseValidator::fixup(QString& input) const { input = input.toUpper(); }

void SetUpperCase(QLineEdit* edit, int maxLength)
{
    edit->setMaxLength(maxLength);
    edit->setValidator(new TUpperCaseValidator(edit));
}
