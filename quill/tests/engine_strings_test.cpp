// Texts that modules lock: a string freed while still locked leaves nothing that a later string, which the
// allocator may place at the same address, reads back as its own text.
#include "quill/qzvm.h"

#include <gtest/gtest.h>

#include <string>

TEST(EngineStrings, AStringFreedWhileLockedLeavesNoTextForTheNext)
{
    for (int i = 0; i < 20; ++i)
    {
        qzHSTRING held = QzvmCreateString(nullptr, "navy");
        ASSERT_STREQ(QzvmLockString(nullptr, held), "navy");
        QzvmFreeString(nullptr, held); // never unlocked
        const std::string text = "red" + std::to_string(i % 10);
        qzHSTRING next = QzvmCreateString(nullptr, text.c_str());
        EXPECT_EQ(std::string(QzvmLockString(nullptr, next)), text);
        QzvmUnlockString(nullptr, next);
        QzvmFreeString(nullptr, next);
    }
}
