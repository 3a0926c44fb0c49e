#pragma once

#include "AppHooks.h"
#include "AppState.h"
#include "Reachability.h"
#include "TestHome.h"
#include "UDataModule.h"
#include "UMainProg.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <memory>

namespace quillon::test {

// The real window over a real database file in the test's own HOME. The probe answers "no
// network" unless a test says otherwise, and modal boxes are recorded instead of shown.
class WindowTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        data = std::make_unique<TData>();
        setData(data.get());
        data->DataModuleCreate();
        window = std::make_unique<TMainProg>();
        window->probe()->setProbeFunction([this](const QString&) { return networkUp; });
        // "no network" means none at all, so a failed probe blames the network, not the service
        window->NetworkPresent = [this] { return networkUp; };
        window->execDialog = [this](QDialog& d) {
            dialogTitles << d.windowTitle();
            return int(QDialog::Accepted);
        };
        dialogs::setUrlOpener([this](const QUrl& u) { openedUrls << u; });
        window->resize(1000, 760);
        window->show();
    }
    void TearDown() override
    {
        window->probe()->waitForIdle();
        window.reset();
        setData(nullptr);
        data.reset();
        dialogs::setUrlOpener(nullptr);
        dialogs::setNextDirectory(std::nullopt);
        TestHome::TearDown();
    }
    // The first activation, and the layout that follows it.
    void activate()
    {
        window->FormActivate();
        window->probe()->waitForIdle();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        // a read of the collections in the background hands its rows over through the event loop
        for (int guard = 0; guard < 6000 && Data() && Data()->collectionsReading(); ++guard) {
            QThread::msleep(2);
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }
    void addSurvey(const QString& name)
    {
        Dataset& s = data->TSurveys;
        s.insert();
        s.setValue(QStringLiteral("Name"), name);
        s.post();
    }

    std::unique_ptr<TData> data;
    std::unique_ptr<TMainProg> window;
    bool networkUp = false;
    QStringList dialogTitles;
    QList<QUrl> openedUrls;
};

} // namespace quillon::test
