// Keyness against a reference corpus (see Keyness.h).
#include "engine/Keyness.h"

#include "engine/ExtraMeasures.h"

#include <cmath>
#include <memory>

namespace {

// Compares a frame's frequency in the corpus with its frequency in the reference. join walks both
// row sources in step, looks up the reference counts for each corpus row and passes them to
// values, which gathers the figures. Both measures return 0 when either corpus has no tokens, so
// neither divides by zero.
double termOf(double observed, double expected)
{
    return observed > 0.0 ? observed * std::log(observed / expected) : 0.0;
}

} // namespace

double Keyness::logLikelihood(qint64 a, qint64 b, const Sizes &sizes)
{
    const double n1 = double(sizes.corpus);
    const double n2 = double(sizes.reference);
    if (n1 <= 0.0 || n2 <= 0.0 || a + b == 0)
        return 0.0;
    const double both = double(a + b);
    const double e1 = n1 * both / (n1 + n2);
    const double e2 = n2 * both / (n1 + n2);
    // With a = 10, b = 0 and equal sizes, E1 = E2 = 5 and the result is 2 * 10 * ln 2, about
    // 13.86; a = 0 and b = 10 give the same size with a minus sign.
    const double ll = 2.0 * (termOf(double(a), e1) + termOf(double(b), e2));
    // Cross-multiplied, so that equal relative frequencies give no sign from rounding.
    return double(a) * n2 < double(b) * n1 ? -std::fabs(ll) : std::fabs(ll);
}

double Keyness::logRatio(qint64 a, qint64 b, const Sizes &sizes)
{
    // With a = 0 the logarithm would be minus infinity; 0 is given instead, as for equal relative
    // frequencies.
    if (sizes.corpus <= 0 || sizes.reference <= 0 || a == 0)
        return 0.0;
    const double bUsed = b == 0 ? 0.5 : double(b);
    return std::log2((double(a) / double(sizes.corpus)) / (bUsed / double(sizes.reference)));
}

ReferenceValues Keyness::values(qint64 a, qint64 b, qint64 bRange, const Sizes &sizes)
{
    ReferenceValues v;
    v.freq = b;
    v.docFreq = bRange;
    v.perMillion = ExtraMeasures::perMillion(b, sizes.reference);
    v.ll = logLikelihood(a, b, sizes);
    v.logRatio = logRatio(a, b, sizes);
    return v;
}

QStringList Keyness::resultColumns()
{
    return {QStringLiteral("ref_freq"), QStringLiteral("ref_doc_freq"), QStringLiteral("ref_freq_pm"),
            QStringLiteral("ll"), QStringLiteral("log_ratio")};
}

QStringList Keyness::formulaNames()
{
    return {QStringLiteral("ll: two-term log-likelihood, 2(a ln(a/E1) + b ln(b/E2)), negative when a/N1 < b/N2"),
            QStringLiteral("log_ratio: log2((a/N1) / (b/N2)), b taken as 0.5 when 0")};
}

ResultRowSource Keyness::join(ResultRowSource corpus, ResultRowSource reference, const Sizes &sizes)
{
    // The reference's walk is one row ahead of the corpus's at most: frames only it has are passed over.
    auto ahead = std::make_shared<ResultRow>();
    // Shared pointers, since the lambda's own captures are const. The first reference row is read
    // here, not at the first call.
    auto pending = std::make_shared<bool>(reference(*ahead));
    return [=](ResultRow &row) {
        if (!corpus(row))
            return false;
        // Needs both sources ascending by gram: a reference row passed here is never looked at
        // again.
        while (*pending && ahead->gram < row.gram)
            *pending = reference(*ahead);
        const bool there = *pending && ahead->gram == row.gram;
        row.hasReference = true;
        row.reference = values(row.freq, there ? ahead->freq : 0, there ? ahead->doc_freq : 0, sizes);
        return true;
    };
}
