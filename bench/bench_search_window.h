#pragma once
// The search window as the search figures drive it: on the working copy,
// with a UI port that records what it would show, its logs in the working
// copy, and a counter of its own; shown at a fixed size.

#include "app/search_window.h"
#include "bench/figures.h"
#include "bench/recording_ui_port.h"
#include "selection/selection_counter.h"

#include <QCoreApplication>

#include <memory>

namespace tavrin::bench {

struct BenchSearchWindow {
    RecordingUiPort ui;
    SelectionCounter counter;
    std::unique_ptr<TForm2> form;

    explicit BenchSearchWindow(const BenchContext &context)
    {
        Settings settings = Settings::load(context.directory);
        settings.logDirectory = context.directory / "logs";
        std::filesystem::create_directories(settings.logDirectory);
        form = std::make_unique<TForm2>(ui, context.directory, settings, counter, Logs(settings.logDirectory));
        form->resize(780, 540);
        form->show();
        QCoreApplication::processEvents();
    }
};

} // namespace tavrin::bench
