#pragma once

#include <algorithm>
#include <vector>

/**
 * Sorts [first, last) by less, with few comparisons on ranges made of a few ordered
 * runs: the runs are found in one pass (a strictly descending run is reversed in place)
 * and merged pairwise. A range already in order costs n - 1 comparisons, two runs about
 * 2n; a shuffled range costs what any merge sort does. Equal elements may move.
 */
template<typename Iterator, typename Less>
void RunMergeSort(Iterator first, Iterator last, Less less)
{
    if (last - first < 2)
        return;
    std::vector<Iterator> bounds{first};
    for (Iterator at = first; at != last;) {
        Iterator next = at + 1;
        if (next != last && less(*next, *at)) {
            while (next + 1 != last && less(*(next + 1), *next))
                ++next;
            ++next;
            std::reverse(at, next);
        } else {
            while (next != last && !less(*next, *(next - 1)))
                ++next;
        }
        at = next;
        bounds.push_back(at);
    }
    while (bounds.size() > 2) {
        std::vector<Iterator> merged{bounds.front()};
        size_t i = 0;
        for (; i + 2 < bounds.size(); i += 2) {
            std::inplace_merge(bounds[i], bounds[i + 1], bounds[i + 2], less);
            merged.push_back(bounds[i + 2]);
        }
        if (i + 1 < bounds.size())
            merged.push_back(bounds.back());
        bounds.swap(merged);
    }
}
