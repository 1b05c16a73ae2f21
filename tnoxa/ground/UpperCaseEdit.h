#pragma once
// Entry fields that show and hand on upper-case text only.
#include <QValidator>

class QLineEdit;

// Converts whatever is typed or pasted to upper case.
class TUpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

// Makes the field upper case with at most maxLength characters.
void SetUpperCase(QLineEdit* edit, int maxLength);
