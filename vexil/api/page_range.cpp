// page_range.cpp - page selections turned into ordered page lists.
#include "api/page_range.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace vexil {

// Removes only space characters, not tabs, from both ends in place; "  12 " becomes "12". The kept
// bytes move to the front with memmove because source and target overlap.
void trimSpaces(char *text)
{
    if (!text)
        return;
    size_t len = strlen(text);
    size_t start = 0;
    while (start < len && text[start] == ' ')
        ++start;
    size_t end = len;
    while (end > start && text[end - 1] == ' ')
        --end;
    if (start > 0)
        memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

PageRangeParser::PageRangeParser() { message[0] = '\0'; }

PageRangeParser::~PageRangeParser() = default;

// Assigning fresh vectors also frees their storage. A cursor of -1 makes nextPage return 0 until a
// list is expanded.
void PageRangeParser::clear()
{
    items_ = std::vector<PageRangeItem>();
    pages_ = std::vector<int>();
    valid = 0;
    cursor = -1;
}

void PageRangeParser::setMessage(const char *text)
{
    // Longer messages are cut at 255 characters.
    size_t n = strlen(text);
    if (n > PAGE_RANGE_MESSAGE_SIZE - 1)
        n = PAGE_RANGE_MESSAGE_SIZE - 1;
    memcpy(message, text, n);
    message[n] = '\0';
}

// The token is copied until PAGE_RANGE_MESSAGE_SIZE bytes are used, leaving the extra 64 bytes for
// the closing quote and terminator. setMessage then cuts the whole text to the message size.
void PageRangeParser::setSyntaxError(const char *token)
{
    static const char prefix[] = "Analysis syntax error,near by '";
    char buffer[PAGE_RANGE_MESSAGE_SIZE + 64];
    size_t used = 0;
    memcpy(buffer, prefix, sizeof prefix - 1);
    used = sizeof prefix - 1;
    const char *t = token ? token : "";
    while (*t && used < PAGE_RANGE_MESSAGE_SIZE)
        buffer[used++] = *t++;
    buffer[used++] = '\'';
    buffer[used] = '\0';
    setMessage(buffer);
}

// Gives 1 only for non-empty text made entirely of ASCII digits; null or empty text gives 0.
int PageRangeParser::isDigits(const char *text)
{
    if (!text || !*text)
        return 0;
    for (const char *p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

void PageRangeParser::appendItem(const PageRangeItem &item) { items_.push_back(item); }

namespace {

// A run of digits as a number; values beyond the int range saturate (they
// are clamped to the page count afterwards anyway).
int digitsValue(const char *text, size_t len)
{
    // The long long total is checked after every digit, so it never overflows: "99999999999"
    // returns INT_MAX at its tenth digit.
    long long value = 0;
    for (size_t i = 0; i < len; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return (int)value;
}

bool allDigits(const char *text, size_t len)
{
    if (len == 0)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// With maxPage 10, "25" becomes 10 and "0" becomes 1.
int capRaise(int value, int maxPage)
{
    if (value > maxPage)
        value = maxPage;
    if (value == 0)
        value = 1;
    return value;
}

}  // namespace

// The forms are tried in this order: "7" (single), "-7" (1 to 7), "7-" (7 to maxPage) and "3-7"
// (span). A span such as "7-3" is accepted with first above last, and expand then takes no pages
// from it. Returns 1 when a form matches.
int PageRangeParser::parseItem(PageRangeItem *item, int maxPage)
{
    if (!item)
        return 0;
    trimSpaces(item->text);
    const char *t = item->text;
    size_t len = strlen(t);
    if (len == 0)
        return 0;
    if (allDigits(t, len)) {
        item->kind = PAGE_RANGE_SINGLE;
        item->first = item->last = capRaise(digitsValue(t, len), maxPage);
        return 1;
    }
    if (t[0] == '-' && allDigits(t + 1, len - 1)) {
        item->kind = PAGE_RANGE_TO;
        item->first = 1;
        item->last = capRaise(digitsValue(t + 1, len - 1), maxPage);
        return 1;
    }
    if (t[len - 1] == '-' && allDigits(t, len - 1)) {
        item->kind = PAGE_RANGE_FROM;
        item->first = capRaise(digitsValue(t, len - 1), maxPage);
        item->last = maxPage;
        return 1;
    }
    // The search starts after the first character, so a leading dash is never taken as the
    // separator. "3--5" fails because "-5" is not all digits.
    const char *dash = strchr(t + 1, '-');
    if (dash && dash < t + len - 1) {
        size_t alen = (size_t)(dash - t);
        size_t blen = len - alen - 1;
        if (allDigits(t, alen) && allDigits(dash + 1, blen)) {
            item->kind = PAGE_RANGE_SPAN;
            item->first = capRaise(digitsValue(t, alen), maxPage);
            item->last = capRaise(digitsValue(dash + 1, blen), maxPage);
            return 1;
        }
    }
    return 0;
}

// Pages are counted before any memory is taken. A total of zero, or one above INT_MAX /
// sizeof(int), leaves the list empty with valid 0 and cursor -1.
void PageRangeParser::expand()
{
    pages_ = std::vector<int>();
    valid = 0;
    cursor = -1;
    long long count = 0;
    for (const PageRangeItem &item : items_)
        if (item.last >= item.first)
            count += (long long)item.last - item.first + 1;
    if (count == 0 || count > INT_MAX / (int)sizeof(int))
        return;
    // Without the memory the list stays empty, as an empty selection.
    try {
        pages_.reserve((size_t)count);
    } catch (const std::bad_alloc &) {
        return;
    }
    for (const PageRangeItem &item : items_)
        for (long long p = item.first; p <= item.last; ++p)
            pages_.push_back((int)p);
    valid = getTotal();
    cursor = 0;
}

// Walks from the end backwards and marks each page already seen earlier as -1, so the first
// occurrence is kept. For example, "3,1-4" expands to 3,1,2,3,4 and becomes 3,1,2,-1,4 with valid
// 4.
void PageRangeParser::removeDuplicates()
{
    for (int i = getTotal() - 1; i >= 1; --i) {
        if (pages_[i] <= 0)
            continue;
        for (int j = 0; j < i; ++j) {
            if (pages_[j] == pages_[i]) {
                pages_[i] = -1;
                --valid;
                break;
            }
        }
    }
}

// Skips the -1 marks left by removeDuplicates. Returns 0 once the list is used up, or when nothing
// was expanded.
int PageRangeParser::nextPage()
{
    if (pages_.empty() || cursor < 0)
        return 0;
    while (cursor < getTotal()) {
        int page = pages_[cursor++];
        if (page > 0)
            return page;
    }
    return 0;
}

// The caller's text is changed in place, since each comma becomes a terminator. Returns 1 on
// success; on failure it returns 0 and message holds the reason.
int PageRangeParser::parse(char *text, int maxPage, int keepDuplicates)
{
    clear();
    message[0] = '\0';
    if (!text || !*text) {
        setMessage("Invalid custom pages range!");
        return 0;
    }
    // Tokens between commas; empty ones (consecutive commas, commas at
    // either end) are skipped.
    size_t len = strlen(text);
    for (size_t i = 0; i < len; ++i)
        if (text[i] == ',')
            text[i] = '\0';
    int tokens = 0;
    size_t pos = 0;
    while (pos < len) {
        if (text[pos] == '\0') {
            ++pos;
            continue;
        }
        char *token = text + pos;
        size_t tlen = strlen(token);
        pos += tlen + 1;
        ++tokens;
        // The limit leaves room for the terminator, because tlen + 1 bytes are copied into
        // item.text.
        if (tlen >= PAGE_RANGE_ITEM_TEXT) {
            // Too long for an item: refused like any other bad token.
            trimSpaces(token);
            setSyntaxError(token);
            return 0;
        }
        PageRangeItem item = {};
        memcpy(item.text, token, tlen + 1);
        if (!parseItem(&item, maxPage)) {
            setSyntaxError(item.text);
            return 0;
        }
        appendItem(item);
    }
    // Any character other than a comma starts a token. A spaces-only token still counts and fails
    // in parseItem, so reaching here means the text was all commas.
    if (tokens == 0) {
        // Only commas: the message names the text as given (its commas
        // were overwritten in place, so rebuild it).
        char buffer[PAGE_RANGE_MESSAGE_SIZE];
        size_t n = len < sizeof buffer - 1 ? len : sizeof buffer - 1;
        memset(buffer, ',', n);
        buffer[n] = '\0';
        setSyntaxError(buffer);
        return 0;
    }
    // Duplicates are removed only after every item is expanded, so overlaps between items are
    // found too.
    expand();
    if (!keepDuplicates)
        removeDuplicates();
    return 1;
}

}  // namespace vexil
