#pragma once

#include "AppState.h"
#include "MessageDialog.h"
#include "UiHooks.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVector>
#include <gtest/gtest.h>

namespace quillon::test {

// A fresh HOME for one test, so folders, settings and the database file are the test's own;
// messages are answered from a script and recorded, beeps are counted.
class TestHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DOCUMENTS_DIR");
        qunsetenv("XDG_DATA_HOME");
        resetAppState();
        messages.clear();
        answers.clear();
        beeps = 0;
        setMessagePresenter([this](const MessageRequest& r) {
            messages.append(r);
            if (!answers.isEmpty())
                return answers.takeFirst();
            return (r.shownButtons & mbOK) ? int(mrOk) : int(mrYes);
        });
        uiHooks().beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        setMessagePresenter(nullptr);
        uiHooks().beep = nullptr;
        qputenv("HOME", m_oldHome);
    }
    QString home() const { return m_home.path(); }

    QVector<MessageRequest> messages;
    QList<int> answers;
    int beeps = 0;

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

} // namespace quillon::test
