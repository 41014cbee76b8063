// The main window's disclaimer page as the launcher lays it out, for the
// dialogs' tests.
#pragma once

#include <string>

#include "platform/dialog/dialog.h"

namespace tessaly::dialogs::test_support
{
inline PageRequest DisclaimerPage(const std::string& title, const std::string& text)
{
    PageRequest page;
    page.title = title;
    page.width = 535;
    page.height = 227;
    page.caption = "Disclaimer";
    page.captionRect = {8, 8, 40, 33};
    page.text = text;
    page.textRect = {49, 7, 479, 178};
    page.logo = "Tessalite";
    page.logoRect = {50, 187, 95, 30};
    page.buttons = {{"Next", 3, {425, 206, 50, 14}}, {"Close", 2, {478, 206, 50, 14}}};
    page.defaultId = 3;
    page.cancelId = 2;
    return page;
}
} // namespace tessaly::dialogs::test_support
