// The error box: an exception that leaves a handler, or reaches the application's event
// dispatch, is shown in a critical box with its message, and the program runs on.
#include "platform/widgets/ErrorBox.h"

#include "tests/support/ModalBoxes.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Not derived from std::exception, so a handler for that type misses it and there is no message to
// read: the box must fall back to a fixed text.
struct TNotAnException {};

TEST(ErrorBox, RunHandlerShowsWhatLeavesTheHandler) {
    struct TCase {
        const char* Name;
        std::function<void()> Raise;
        QString Expected; // empty: no box
    };
    const TCase Cases[] = {
        {"no error, no box", [] {}, ""},
        {"a runtime error", [] { throw std::runtime_error("Socket busy, can't connect"); },
         "Socket busy, can't connect"},
        {"a message in the 8-bit text",
         [] { throw std::invalid_argument("'\xB5s' is not a valid integer value"); },
         QString::fromLatin1("'\xB5s' is not a valid integer value")},
        {"an out-of-range index", [] { throw std::out_of_range("List index out of bounds (6)"); },
         "List index out of bounds (6)"},
        {"something that is no exception", [] { throw TNotAnException(); }, "Unknown error"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // In place before the handler runs, because a modal box would otherwise block the test. A
        // new one for each case keeps the counts below to that case's boxes.
        TModalBoxCloser Closer;
        bool Ran = false;
        bool Returned = false;
        RunHandler([&] {
            Ran = true;
            Case.Raise();
            // Reached only if Raise did not throw, so Returned tells a handler that was cut short
            // from one that ran through.
            Returned = true;
        });
        EXPECT_TRUE(Ran);
        EXPECT_EQ(Returned, Case.Expected.isEmpty());
        if (Case.Expected.isEmpty()) {
            EXPECT_TRUE(Closer.Boxes().empty());
            continue;
        }
        ASSERT_EQ(Closer.Boxes().size(), 1u);
        EXPECT_EQ(Closer.Boxes()[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Closer.Boxes()[0].Title, QCoreApplication::applicationName());
        EXPECT_EQ(Closer.Boxes()[0].Text, Case.Expected);
    }
}

// An object whose event handler fails the way a handler without RunHandler would.
class TFailingReceiver : public QObject {
public:
    // QEvent::User is 1000, so these are 1001 and 1002, in the range Qt leaves to applications.
    static inline const QEvent::Type FailEvent = static_cast<QEvent::Type>(QEvent::User + 1);
    static inline const QEvent::Type CountEvent = static_cast<QEvent::Type>(QEvent::User + 2);
    int Counted = 0;

    bool event(QEvent* Event) override {
        if (Event->type() == FailEvent)
            throw std::runtime_error("Handler failed");
        if (Event->type() == CountEvent) {
            ++Counted;
            return true;
        }
        return QObject::event(Event);
    }
};

TEST(ErrorBox, TheApplicationCatchesWhatReachesItsDispatchAndRunsOn) {
    TModalBoxCloser Closer;
    TFailingReceiver Receiver;
    QEvent Fail(TFailingReceiver::FailEvent);
    // sendEvent passes on the result of the application's notify: the failed event must count as
    // not handled, and the exception must not get out to this line.
    EXPECT_FALSE(QCoreApplication::sendEvent(&Receiver, &Fail));
    ASSERT_EQ(Closer.Boxes().size(), 1u);
    EXPECT_EQ(Closer.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Closer.Boxes()[0].Text, "Handler failed");

    // Posted events are dispatched on: the failing one, then one that must still arrive.
    QCoreApplication::postEvent(&Receiver, new QEvent(TFailingReceiver::FailEvent));
    // The queue owns and deletes posted events, hence new here and a stack object for sendEvent
    // above.
    QCoreApplication::postEvent(&Receiver, new QEvent(TFailingReceiver::CountEvent));
    // Delivers both events in posting order within one call. If the first one's exception left the
    // dispatch, this call would end before the count event.
    QCoreApplication::sendPostedEvents(&Receiver);
    EXPECT_EQ(Receiver.Counted, 1);
    // One box from sendEvent and one from the posted event.
    ASSERT_EQ(Closer.Boxes().size(), 2u);
    EXPECT_EQ(Closer.Boxes()[1].Text, "Handler failed");
}

} // namespace
