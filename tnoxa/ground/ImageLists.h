#pragma once
// The pictures of the program's buttons: the main window's image lists in
// 16 and 24 pixels (normal and hot use the same pictures; the style marks a
// button under the mouse), the navigation button and the about box's
// product picture. They are bundled with the program as resources, taken
// from the public-domain Tango icon library.
#include <QIcon>

enum class LumImage {
    Exit,
    Help,
    Inquiry,
    First,
    Prior,
    Next,
    Last,
    New,
    Delete,
    Product,
};

// The picture in a size of 16 or 24 pixels (the navigation button and the
// product picture also come in 32). Null for a size the set lacks.
QIcon LumIcon(LumImage image, int size = 16);

// Resource path of the icon library's licence.
inline constexpr const char* kIconLicenceResource = ":/icons/COPYRIGHT";
