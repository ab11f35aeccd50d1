// The main() of a test that runs inside the program's own application object (identity, style and
// the application-wide style sheet), as the window meets them. For tests that link the app library.
#pragma once

#include "helpers/helper_SetupMain.h"

#include <QApplication>
#include <QtTest>

#define QUORVEL_APP_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QApplication *app = createApplication(argc, argv, AppIdentity());                                              \
        TestClass test;                                                                                                \
        const int status = QTest::qExec(&test, argc, argv);                                                            \
        delete app;                                                                                                    \
        return status;                                                                                                 \
    }
