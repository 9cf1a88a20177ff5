#pragma once

// How every test program starts: an application object of the kind the test needs, set up as
// QtTest's own main() sets it up, then the test object.
//
//   HARBORLY_TEST_MAIN(QCoreApplication, TestThing)
//   HARBORLY_TEST_MAIN(QApplication, TestScreen, enterPrivateNetwork)
//
// With an entry (enterPrivateNetwork) it runs first thing, before any thread exists, and the test
// object is made with its answer: why no private network could be had, empty when the test runs
// inside one.

#include <QCoreApplication>
#include <QString>
#include <QtTest>

#include <utility>

// Enters a private network namespace, or says why there is none: always so in a build without
// the simulated Mac. A test that calls it says NETWORK or LINUX to harborly_test, which links it.
QString enterPrivateNetwork(int argc, char **argv);

namespace TestMain {

template <typename App, typename Test, typename... Made>
int exec(int argc, char **argv, Made &&...made)
{
    QTest::Internal::callInitMain<Test>();
    App app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Test test(std::forward<Made>(made)...);
    return QTest::qExec(&test, argc, argv);
}

template <typename App, typename Test>
int run(int argc, char **argv)
{
    return exec<App, Test>(argc, argv);
}

template <typename App, typename Test>
int run(int argc, char **argv, QString (*enter)(int, char **))
{
    QString why = enter(argc, argv);
    return exec<App, Test>(argc, argv, std::move(why));
}

} // namespace TestMain

// Qt is built without the sanitizer, so its own reads of an object freed under it go unseen; with
// freed memory overwritten they crash at once rather than now and then.
#ifdef __SANITIZE_ADDRESS__
#define HARBORLY_TEST_SANITIZER_DEFAULTS                                                        \
    extern "C" const char *__asan_default_options() { return "max_free_fill_size=4096"; }
#else
#define HARBORLY_TEST_SANITIZER_DEFAULTS
#endif

#define HARBORLY_TEST_MAIN(App, Test, ...)                                                      \
    HARBORLY_TEST_SANITIZER_DEFAULTS                                                            \
    int main(int argc, char **argv)                                                             \
    {                                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                              \
        return TestMain::run<App, Test>(argc, argv __VA_OPT__(, ) __VA_ARGS__);                 \
    }
