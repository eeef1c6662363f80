// Runs the German tests under the plug-in's application object, offscreen,
// with the user's folders replaced and the user's language German, as a
// session with LANG=de_DE.UTF-8 gives it.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "ZUVApplication.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    testing::InitGoogleTest(&argc, argv);
    if (!ZUVEnsureApplication()) return 1;
    return RUN_ALL_TESTS();
}
