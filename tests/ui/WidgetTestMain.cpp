// Runs the widget tests under the plug-in's own application object, on the
// offscreen platform unless another one is asked for (Xvfb). The user's
// folders and locale are replaced first.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "foundation/ZUVApplication.h"

// The user's language of the tests; a test executable may ask for another.
#ifndef ZUVO_TEST_LOCALE
#define ZUVO_TEST_LOCALE "en_US"
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    QLocale::setDefault(QLocale(QStringLiteral(ZUVO_TEST_LOCALE)));
    testing::InitGoogleTest(&argc, argv);
    if (!ZUVEnsureApplication()) return 1;
    return RUN_ALL_TESTS();
}
