// The parts of a run split by frame share (--share, --part-output, --merge-parts): what the run of
// one share hands on, the rows it counted and its counts, and the merge of the parts of every share
// into the rows one run over the whole corpus gives, in the same order, so that the results
// database receives them as from a Start and the export sorts, ties and cuts them alike.
#pragma once

#include "engine/Keyness.h"
#include "helpers/RunInputs.h"
#include "session/RunSession.h"
#include "store/StoreRows.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

class BatchParts
{
public:
    // The counts a run reports: frame types and tokens, or per slot the filler types and tokens
    // of a break-down, as the run session keeps them.
    using Counts = RunSession::Counts;
    struct Header
    {
        int shareIndex = 0; // 0-based
        int shareCount = 1;
        int slotCount = 0;
        bool breakdown = false;
        Counts counts;
        // The rows carry their figures in a reference corpus, computed with these token counts of
        // the whole corpus and the whole reference.
        bool reference = false;
        Keyness::Sizes sizes;
    };

    // Writes the part of one share to path ("-": standard output): the header, then rows, the results
    // that pass the filters (the merge's copy applies them again), or for a break-down slotRows. The
    // empty text, or why it failed.
    static QString write(const QString &path, const Header &header, const ResultRowSource &rows,
                         const SlotResultRowSource &slotRows, const Filters &filters);

    BatchParts();
    ~BatchParts();

    // Opens the parts at paths and reads their headers. False, with error(), when a file cannot be
    // read or is no part, when the parts were written for another number of open slots or with
    // and without a break-down or a reference, or when they are not the shares 1 to P of one run,
    // each once.
    bool open(const QStringList &paths, int slotCount, bool breakdown, bool reference = false);
    // What went wrong in open or in a walk; empty while all is well.
    const QString &error() const { return error_; }
    // The counts of all parts together.
    const Counts &counts() const { return counts_; }

    // The result rows of every part merged in the byte order of their frame texts: each part holds
    // its rows in that order and no frame is in two parts. A walk that meets a damaged part ends
    // and sets error().
    ResultRowSource resultRows();
    // The slot rows of every part, part after part (only the share of the frame has any).
    SlotResultRowSource slotResultRows();

private:
    struct Part;
    bool readHeader(Part &part);
    bool nextResult(Part &part);
    bool damaged(const Part &part);

    std::vector<std::unique_ptr<Part>> parts_;
    Counts counts_;
    QString error_;
};
