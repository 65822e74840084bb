#include "ui/Translations.h"

#include <gtest/gtest.h>

// The views' tests see the texts the program shows: its translation (the English plural forms) is
// installed before the first test, once the application object exists.
namespace {

class TranslationsEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { daloro::installTranslations(); }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationsEnvironment);

} // namespace
