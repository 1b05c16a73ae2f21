#include "Rebdlg.h"

#include "Meter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TFormRebuildStatus::TFormRebuildStatus(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormRebuildStatus"));
    setWindowTitle(QStringLiteral("TUtility Rebuild"));
    setFixedSize(338, 69);

    QFont bold = font();
    bold.setBold(true);
    auto* data = new QLabel(QStringLiteral("Data    "), this);
    data->setFont(bold);
    data->move(18, 8);
    data->adjustSize();
    m_meter = new TMeter(this);
    m_meter->setObjectName(QStringLiteral("Meter1"));
    m_meter->setGeometry(77, 8, 243, 15);
    m_meter->setBackColor(palette().color(QPalette::Button));
    m_meter->setForeColor(Qt::blue);

    auto* pack = new QLabel(QStringLiteral("Pack "), this);
    pack->setFont(bold);
    pack->move(18, 38);
    pack->adjustSize();
    m_pack = new QLabel(this);
    m_pack->setObjectName(QStringLiteral("lblPack"));
    m_pack->setGeometry(77, 38, 255, 17);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFormRebuildStatus::Reset()
{
    m_meter->setProgress(0);
    m_pack->clear();
}

void TFormRebuildStatus::setPackLine(const QString& text)
{
    m_pack->setText(text);
}

QString TFormRebuildStatus::packLine() const
{
    return m_pack->text();
}
