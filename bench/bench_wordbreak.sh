#!/bin/sh
# Indexing with the word boundaries against the default token pattern, on the KJV and on a Chinese
# sample made here: the wall time of quorvel-batch counting unigrams (indexing is most of such a run),
# the median of RUNS runs of each. Prints a Markdown table for bench/results.md.
#
#   sh bench/bench_wordbreak.sh BUILD_FOLDER WORK_FOLDER [RUNS]
set -eu
build=${1:?usage: bench_wordbreak.sh BUILD_FOLDER WORK_FOLDER [RUNS]}
work=${2:?usage: bench_wordbreak.sh BUILD_FOLDER WORK_FOLDER [RUNS]}
runs=${3:-3}
batch="$build/batch/quorvel-batch"
here=$(dirname "$0")
mkdir -p "$work"
[ -f "$work/kjv/book66.txt" ] || sh "$here/make_kjv.sh" "$work/kjv" >/dev/null

# The Chinese sample: sentences of common words drawn with a fixed seed, written without spaces as
# Chinese is, with the punctuation of Chinese text; 20 files of about 50,000 characters each.
if [ ! -f "$work/zh/zh20.txt" ]; then
  mkdir -p "$work/zh"
  python3 - "$work/zh" <<'PY'
import random, sys
words = ("我们 你们 他们 今天 明天 昨天 北京 上海 大学 学生 老师 朋友 中国 时间 问题 工作 学习 生活 "
         "喜欢 知道 觉得 认为 开始 发现 已经 非常 可以 应该 因为 所以 但是 如果 的 了 在 是 有 去 看 "
         "说 做 想 来 和 也 都 很 这 那 一个 一些 什么 怎么 为什么 电脑 手机 城市 国家 世界 历史 文化 "
         "经济 发展 社会 科学 技术 语言 文字 书 报纸 新闻 音乐 电影 天气 早上 晚上 吃饭 睡觉 跑步").split()
rng = random.Random(2026)
for f in range(1, 21):
    lines, size = [], 0
    while size < 50000:
        line = "".join(rng.choice(words) for _ in range(rng.randint(6, 20))) + rng.choice("。？！")
        if rng.random() < 0.3:
            line = line[:-1] + "，" + "".join(rng.choice(words) for _ in range(rng.randint(3, 8))) + "。"
        lines.append(line)
        size += len(line)
    with open(f"{sys.argv[1]}/zh{f}.txt", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
PY
fi

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
time_runs() { # corpus, options...
  corpus=$1; shift
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$batch" --quiet --min-length 1 --max-length 1 --limit 1 "$@" "$corpus" >/dev/null
    end=$(date +%s.%N)
    echo "scale=3; $end - $start" | bc
    i=$((i + 1))
  done | median
}
tokens() { # corpus, options...: the unigram tokens of the run
  corpus=$1; shift
  "$batch" --min-length 1 --max-length 1 --limit 1 "$@" "$corpus" 2>&1 >/dev/null | sed -n 's/.*Gram Tokens: \([0-9]*\).*/\1/p'
}

echo "| corpus | tokenisation | tokens | wall (s), median of $runs | ratio |"
echo "|---|---|---:|---:|---:|"
for corpus in kjv zh; do
  p=$(time_runs "$work/$corpus")
  w=$(time_runs "$work/$corpus" --word-boundaries)
  echo "| $corpus | default pattern | $(tokens "$work/$corpus") | $(printf %.2f "$p") | 1 |"
  echo "| $corpus | word boundaries | $(tokens "$work/$corpus" --word-boundaries) | $(printf %.2f "$w") | $(echo "scale=2; $w / $p" | bc) |"
done
