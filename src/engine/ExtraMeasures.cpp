// The extra measures (see ExtraMeasures.h).
#include "engine/ExtraMeasures.h"

#include <algorithm>
#include <limits>

double ExtraMeasures::perMillion(qint64 freq, const CorpusSizes &sizes)
{
    return perMillion(freq, sizes.total);
}

double ExtraMeasures::perMillion(qint64 freq, qint64 corpusTokens)
{
    if (corpusTokens <= 0)
        return 0.0;
    // freq x 10^6 stays below 2^53 for any count a row holds, so it is exact and the division is
    // the only rounding.
    return double(freq * 1000000) / double(corpusTokens);
}

double ExtraMeasures::dispersion(FileCounts &counts, qint64 freq, const CorpusSizes &sizes)
{
    const qint64 n = sizes.total;
    if (sizes.tokens.size() <= 1 || n <= 0 || freq <= 0)
        return 0.0;
    std::sort(counts.begin(), counts.end());
    // With s_i = t_i / N and v_i = c_i / f: |v_i - s_i| = |c_i N - t_i f| / (f N). A file without
    // occurrences adds t_i f, so those files together add f (N - the tokens of the files with
    // occurrences).
    __extension__ typedef unsigned __int128 Wide;
    Wide sum = 0;
    qint64 tokensWithOccurrences = 0;
    for (std::size_t i = 0; i < counts.size();) {
        const qint32 file = counts[i].first;
        qint64 c = 0;
        for (; i < counts.size() && counts[i].first == file; ++i)
            c += counts[i].second;
        const qint64 t = file >= 0 && std::size_t(file) < sizes.tokens.size() ? sizes.tokens[std::size_t(file)] : 0;
        tokensWithOccurrences += t;
        const Wide a = Wide(c) * Wide(n);
        const Wide b = Wide(t) * Wide(freq);
        sum += a > b ? a - b : b - a;
    }
    sum += Wide(freq) * Wide(std::max<qint64>(0, n - tokensWithOccurrences));
    // dp = (sum / 2fN) / ((N - min t) / N) = sum / (2 f (N - min t)).
    const Wide denominator = Wide(2) * Wide(freq) * Wide(n - sizes.smallest);
    if (denominator == 0)
        return 0.0;
    return double(static_cast<long double>(sum) / static_cast<long double>(denominator));
}

double ExtraMeasures::predictability(qint64 mostFrequent, qint64 freq, qint64 types)
{
    if (types < 2 || freq <= 0)
        return 1.0;
    return double(mostFrequent) / double(freq);
}

qint32 ExtraMeasures::storedMost(qint64 mostFrequent, qint64 freq, qint64 types)
{
    return qint32(std::min<qint64>(types < 2 ? freq : mostFrequent, std::numeric_limits<qint32>::max()));
}

void ExtraMeasures::values(const MeasureEntry &row, qint64 freq, std::vector<double> &out)
{
    out.resize(2 + kMeasureSlots);
    out[0] = perMillion(freq, row.corpus_tokens);
    out[1] = row.dp;
    for (int i = 0; i < kMeasureSlots; ++i) {
        const qint64 most = row.most[i];
        out[std::size_t(2 + i)] = most == 0 ? 0.0 : predictability(most, freq, most < freq ? 2 : 1);
    }
}

QStringList ExtraMeasures::resultColumns(int slotCount)
{
    QStringList columns = slotColumns();
    for (int k = 1; k <= slotCount; ++k)
        columns << QStringLiteral("pred_s%1").arg(k);
    return columns;
}

QStringList ExtraMeasures::slotColumns()
{
    return {QStringLiteral("freq_pm"), QStringLiteral("dp")};
}

QStringList ExtraMeasures::sortKeys(int slotCount)
{
    return resultColumns(slotCount);
}
