// A timing check run by hand, not a test: reads an offer file to its end
// and prints how many records and broken items it gave, how long that took
// and the peak memory of the process. Large files to read come from
// make_timing_offers.py.
//
//   build/tests/offers/tavrin-offer-timing FILE [SHEET]

#include "offers/offer_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace tavrin::offers;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SHEET]\n", argv[0]);
        return 2;
    }
    OfferOptions options;
    if (argc > 2)
        options.sheet = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer timer;
    timer.start();
    qint64 records = 0, broken = 0, characters = 0;
    try {
        std::unique_ptr<OfferReader> reader = openOffer(QString::fromLocal8Bit(argv[1]), options);
        while (std::optional<OfferItem> item = reader->next()) {
            if (const OfferRecord *r = std::get_if<OfferRecord>(&*item)) {
                ++records;
                for (const QString &f : r->fields)
                    characters += f.size();
                characters += r->rawText().size();
            } else {
                ++broken;
            }
        }
    } catch (const OfferError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld records, %lld broken, %lld characters in %.2f s; peak memory %.0f MB\n",
                static_cast<long long>(records), static_cast<long long>(broken), static_cast<long long>(characters),
                seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
