/*
 * The stand-in host's item records and its self-checks: creation, the
 * pointer set that tells host items from anything else, freeing (with the
 * double-free check), the tree check and the end-of-run leak check.
 * Host thread only, except the violation list, which is locked.
 */
#include "standin/standin_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The low three address bits carry no information for aligned blocks and are shifted out. The
// multiplier is odd, so keys that differ in their low bits still differ there after the product,
// and those are the bits the table mask keeps.
static uint32_t pointer_hash(const void *pointer)
{
    return (uint32_t)(((uintptr_t)pointer >> 3) * 2654435761u);
}

static int lookup_insert(StandinHost *host, HostRecord *record)
{
    // Keeps the table at most half full. With 256 slots the 128th record still fits (128 * 2 =
    // 256), and the 129th doubles the table to 512. The new record is not yet in record_count,
    // hence the + 1.
    if ((uint32_t)(host->record_count + 1) * 2 > host->lookup_size) {
        uint32_t size = host->lookup_size ? host->lookup_size * 2 : 256;
        /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
        HostRecord **table = (HostRecord **)calloc(size, sizeof *table);
        // The old table is untouched at this point, so a failure leaves every earlier record
        // findable.
        if (table == NULL)
            return 0;
        for (uint32_t i = 0; i < host->lookup_size; i++) {
            HostRecord *old = host->lookup[i];
            if (old == NULL)
                continue;
            // A slot depends on the table size, so the pointers are hashed anew rather than copied
            // across. The size is a power of two, which lets size - 1 act as the mask.
            uint32_t at = pointer_hash(old) & (size - 1);
            while (table[at] != NULL)
                at = (at + 1) & (size - 1);
            table[at] = old;
        }
        free(host->lookup);
        host->lookup = table;
        host->lookup_size = size;
    }
    uint32_t at = pointer_hash(record) & (host->lookup_size - 1);
    // Linear probing; it ends because at least half of the slots are empty.
    while (host->lookup[at] != NULL)
        at = (at + 1) & (host->lookup_size - 1);
    host->lookup[at] = record;
    return 1;
}

// Compares the address without reading through it, so a plug-in's pointer may be tested whatever
// it points to. Freed records are found as well; callers that care look at alive.
HostRecord *find_record(StandinHost *host, const void *pointer)
{
    // Before the first insert there is no table, and a size of 0 would turn the mask into all
    // ones.
    if (pointer == NULL || host->lookup_size == 0)
        return NULL;
    uint32_t at = pointer_hash(pointer) & (host->lookup_size - 1);
    // An empty slot proves absence because single records are not taken out of the table;
    // release_records drops it as a whole.
    while (host->lookup[at] != NULL) {
        if ((const void *)host->lookup[at] == pointer)
            return host->lookup[at];
        at = (at + 1) & (host->lookup_size - 1);
    }
    return NULL;
}

int compare_names(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        // Stops at the first difference or at the common end. "text" against "TEXTS" gives 0 -
        // 's', which is negative: the shorter name sorts first.
        if (x != y || x == 0)
            return x - y;
    }
}

uint32_t new_epoch(StandinHost *host)
{
    // Raising the number makes all marks of earlier walks stale at once, without visiting the
    // records to clear them.
    return ++host->epoch;
}

HostRecord *new_record(StandinHost *host, uint32_t kind, const char *name)
{
    // Room in records[] is made first, so that nothing can fail once the record is in the lookup
    // set. The set has no way to take a single record out again.
    if (host->record_count == host->record_capacity) {
        int capacity = host->record_capacity ? host->record_capacity * 2 : 256;
        HostRecord **grown =
            /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
            (HostRecord **)realloc(host->records, (size_t)capacity * sizeof *grown);
        if (grown == NULL)
            return NULL;
        host->records = grown;
        host->record_capacity = capacity;
    }
    // Zeroed memory gives the record null links, no data block, no reports and no walk marks.
    HostRecord *record = (HostRecord *)calloc(1, sizeof *record);
    if (record == NULL)
        return NULL;
    // Has to come before record_count is raised, since lookup_insert works out the fill of the
    // table from that count.
    if (!lookup_insert(host, record)) {
        free(record);
        return NULL;
    }
    record->item.host_0 = HOST_ITEM_MAGIC;
    record->item.kind = kind;
    // A record sits at records[serial - 1]. The leak check indexes its arrays this way, so records
    // must not be reordered or removed one by one.
    record->serial = (uint32_t)host->record_count + 1;
    record->alive = 1;
    if (name != NULL)
        lstrcpynA(record->name, name, sizeof record->name);
    // Copied, so the record keeps its origin when the host moves on to another context.
    lstrcpynA(record->created_by, host->context, sizeof record->created_by);
    host->records[host->record_count++] = record;
    return record;
}

HostRecord *new_format(StandinHost *host, const char *name, const void *bytes, uint32_t count)
{
    HostRecord *record = new_record(host, ITEM_KIND_FORMAT, name);
    // A null bytes makes a format without data: the record is alive, with a null block and size 0.
    // The same comes back when the block cannot be had, so a non-null result does not prove that
    // the data is there.
    if (record == NULL || bytes == NULL)
        return record;
    // Movable because the clipboard takes its memory blocks in that form.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
    void *to = block != NULL ? GlobalLock(block) : NULL;
    if (to == NULL) {
        if (block != NULL)
            GlobalFree(block);
        return record;
    }
    memcpy(to, bytes, count);
    GlobalUnlock(block);
    // Stored last, after the copy is complete, so that a block and its size appear together or not
    // at all.
    record->item.data = block;
    record->item.size = count;
    return record;
}

void add_violation(StandinHost *host, const char *format, ...)
{
    // Longer messages are cut to the buffer. Two that differ only beyond the cut count as
    // identical below.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The formatting is done before the lock is taken, which keeps the locked part to the search
    // and the append.
    EnterCriticalSection(&host->violation_lock);
    int known = 0;
    for (int i = 0; i < host->violation_count && !known; i++)
        known = strcmp(host->violations[i], text) == 0;
    if (!known && host->violation_count == host->violation_capacity) {
        int capacity = host->violation_capacity ? host->violation_capacity * 2 : 16;
        char **grown = (char **)realloc(host->violations, (size_t)capacity * sizeof *grown);
        if (grown != NULL) {
            host->violations = grown;
            host->violation_capacity = capacity;
        }
    }
    // If the array could not grow, the message is dropped and the host carries on.
    if (!known && host->violation_count < host->violation_capacity) {
        char *copy = _strdup(text);
        if (copy != NULL)
            host->violations[host->violation_count++] = copy;
    }
    LeaveCriticalSection(&host->violation_lock);
}

/* Steps along a list before it is taken for a cycle: more than there are
 * records cannot be a proper list. */
static int list_limit(StandinHost *host)
{
    return host->record_count + 1;
}

HostRecord *entry_format(StandinHost *host, HostItem *entry, const char *name)
{
    HostRecord *record = find_record(host, entry);
    if (record == NULL || name == NULL)
        return NULL;
    // Bounds the loop when a plug-in has linked the formats into a ring.
    int steps = list_limit(host);
    for (HostItem *item = record->item.child; item != NULL && steps-- > 0; item = item->next) {
        HostRecord *format = find_record(host, item);
        // The search ends at a foreign pointer, as its next field cannot be relied on to exist.
        if (format == NULL)
            return NULL;
        if (format->item.kind == ITEM_KIND_FORMAT && compare_names(format->name, name) == 0)
            return format;
    }
    return NULL;
}

/* Up to limit bytes of a text format's data, cut at its NUL. */
static size_t peek_text(const HostItem *format, char *out, size_t limit)
{
    // The result is a byte count; out gets no terminating NUL, so callers must pass the count
    // along.
    if (format->data == NULL || format->size == 0)
        return 0;
    const char *bytes = (const char *)GlobalLock(format->data);
    if (bytes == NULL)
        return 0;
    size_t n = 0;
    while (n < limit && n < format->size && bytes[n] != '\0') {
        out[n] = bytes[n];
        n++;
    }
    GlobalUnlock(format->data);
    return n;
}

void item_label(StandinHost *host, const HostItem *item, char *out, size_t size)
{
    HostRecord *record = find_record(host, item);
    // A foreign pointer is printed as a number and not read, since there may be no memory behind
    // it.
    if (record == NULL) {
        snprintf(out, size, "0x%08lX (not a host item)", (unsigned long)(uintptr_t)item);
        return;
    }
    // Tested before the kind, which would otherwise give the root a label like that of an ordinary
    // item.
    if (record == host->root) {
        snprintf(out, size, "the history root");
        return;
    }
    TextBuilder text = NULL;
    char peek[40];
    size_t n;
    switch (record->item.kind) {
    case ITEM_KIND_FORMAT:
        text = append_string(text, "format ");
        text = append_display(text, record->name, strlen(record->name), 0);
        break;
    case ITEM_KIND_FOLDER:
    case ITEM_KIND_CONTAINER:
        text =
            append_string(text, record->item.kind == ITEM_KIND_FOLDER ? "folder '" : "container '");
        text = append_display(text, record->name, strlen(record->name), 0);
        text = append_string(text, "'");
        break;
    default: {
        HostRecord *format = entry_format(host, &record->item, "TEXT");
        // A TEXT format without a block is told apart from an empty text, which is shown as entry
        // ''.
        if (format != NULL && format->item.data == NULL) {
            text = append_string(text, "entry with TEXT:none");
        } else if (format != NULL) {
            n = peek_text(&format->item, peek, 24);
            text = append_string(text, "entry '");
            text = append_display(text, peek, n, 0);
            // Reaching the limit of 24 bytes is taken as a cut, so a text of exactly 24 bytes gets
            // the dots too. A text "abc" in record 12 ends up as entry 'abc' (#12).
            text = append_string(text, n == 24 ? "...'" : "'");
        } else {
            // Without a TEXT format the first child's name has to identify the entry, for example
            // one that holds just a picture.
            HostRecord *first = find_record(host, record->item.child);
            text = append_string(text, first != NULL ? "entry with " : "entry without formats");
            if (first != NULL)
                text = append_string(text, first->name);
        }
    }
    }
    char *joined = text_join(text);
    text_free(text);
    snprintf(out, size, "%s (#%lu)", joined != NULL ? joined : "?", (unsigned long)record->serial);
    free(joined);
}

/* Marks item, its children and everything after it through next as freed,
 * in one round; with report, what is not a live item of the host is a
 * violation (a plug-in's free), without it silently passed over. */
static void mark_freed(StandinHost *host, HostItem *item, int report)
{
    // The round number tells an item met twice within this call from one that an earlier call
    // freed.
    uint32_t round = ++host->free_round;
    int capacity = 64, count = 0;
    /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
    HostItem **stack = (HostItem **)malloc((size_t)capacity * sizeof *stack);
    if (stack == NULL)
        return;
    if (item != NULL)
        stack[count++] = item;
    while (count > 0) {
        HostItem *at = stack[--count];
        HostRecord *record = find_record(host, at);
        char label[160];
        if (record == NULL) {
            if (report) {
                item_label(host, at, label, sizeof label);
                add_violation(host, "free of %s by %s", label, host->context);
            }
            // The links of a foreign pointer are not followed, so whatever hangs below it stays as
            // it is.
            continue;
        }
        if (!record->alive) {
            // If A and B point at each other through next, A is freed in round 7, then B, and the
            // way back finds A dead in round 7 and passes over it. Freeing A again in round 8 is
            // reported.
            if (!report || record->free_round == round)
                continue; /* a cycle inside what this call frees */
            item_label(host, at, label, sizeof label);
            add_violation(host, "double free of %s by %s (first freed by %s)", label, host->context,
                          record->freed_by);
            // What hangs below an item that was already dead is not visited again, so one double
            // free does not turn into a report for each child.
            continue;
        }
        // Marks the record only. The record and its data block stay allocated until
        // release_records, so a plug-in that still reads them does not crash and a second free can
        // be recognised.
        record->alive = 0;
        record->free_round = round;
        lstrcpynA(record->freed_by, host->context, sizeof record->freed_by);
        // One item can add two links. With 64 places, 62 waiting items still fit both, and 63 make
        // the stack grow.
        if (count + 2 > capacity) {
            capacity *= 2;
            /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
            HostItem **grown = (HostItem **)realloc(stack, (size_t)capacity * sizeof *grown);
            if (grown == NULL)
                break;
            stack = grown;
        }
        // The child goes on last and so comes off first: an entry's formats are marked before the
        // entry after it.
        if (record->item.next != NULL)
            stack[count++] = record->item.next;
        if (record->item.child != NULL)
            stack[count++] = record->item.child;
    }
    free(stack);
}

void free_items(StandinHost *host, HostItem *item)
{
    mark_freed(host, item, 1);
}

void discard_items(StandinHost *host, HostItem *item)
{
    mark_freed(host, item, 0);
}

// A mark means something only when the record's mark_epoch equals that of the running walk;
// otherwise it is left over from an older one.
enum { MARK_ON_PATH = 1, MARK_DONE = 2 };

// The path is kept on the heap because next links deepen it as child links do: a history of 5000
// entries needs at least 5000 frames at once, which recursion would put on the thread's stack.
struct CheckFrame {
    HostRecord *record;
    int stage; /* 0: child next, 1: next next, 2: done */
};

// The state follow shares with the loop in walk_tree. found counts new reports, so a fault that
// was reported by an earlier walk adds nothing.
struct TreeWalk {
    StandinHost *host;
    const char *after;
    uint32_t epoch;
    CheckFrame *frames;
    int count, capacity;
    int found;
};

/* Looks at one link of the tree; pushes the target when it is to be
 * descended. */
static void follow(TreeWalk *walk, HostItem *target, HostRecord *from, const char *link)
{
    StandinHost *host = walk->host;
    char label[160], from_label[160];
    // The tests run in a fixed order: known to the host, alive, seen in this walk. Each relies on
    // the one before, as the record's fields cannot be read until the pointer is known.
    HostRecord *record = find_record(host, target);
    if (record == NULL) {
        uint32_t flag = strcmp(link, "child") == 0 ? REPORTED_FOREIGN_CHILD : REPORTED_FOREIGN_NEXT;
        // A foreign pointer has no record to carry a flag, so the item that holds the link is
        // flagged, separately for child and next. The other reports are flagged on the target.
        if (!(from->reported & flag)) {
            from->reported |= flag;
            item_label(host, target, label, sizeof label);
            item_label(host, &from->item, from_label, sizeof from_label);
            add_violation(host, "foreign pointer %s in %s of %s, %s", label, link, from_label,
                          walk->after);
            walk->found++;
        }
        return;
    }
    if (!record->alive) {
        if (!(record->reported & REPORTED_DEAD)) {
            record->reported |= REPORTED_DEAD;
            item_label(host, target, label, sizeof label);
            item_label(host, &from->item, from_label, sizeof from_label);
            add_violation(host, "freed item in the tree: %s (freed by %s) in %s of %s, %s", label,
                          record->freed_by, link, from_label, walk->after);
            walk->found++;
        }
        // A freed item is not descended into, so its own children are not reported one after
        // another.
        return;
    }
    if (record->mark_epoch == walk->epoch) {
        // If B's next leads back to A, A still has a frame and this is a cycle. If two folders
        // share one child, the child was finished under the first folder and is reachable twice.
        int cycle = record->mark == MARK_ON_PATH;
        uint32_t flag = cycle ? REPORTED_CYCLE : REPORTED_TWICE;
        if (!(record->reported & flag)) {
            record->reported |= flag;
            item_label(host, target, label, sizeof label);
            item_label(host, &from->item, from_label, sizeof from_label);
            if (cycle)
                add_violation(host, "cycle at %s: %s of %s leads back to it, %s", label, link,
                              from_label, walk->after);
            else
                add_violation(host, "%s is reachable twice, again through %s of %s, %s", label,
                              link, from_label, walk->after);
            walk->found++;
        }
        return;
    }
    if (walk->count == walk->capacity) {
        int capacity = walk->capacity ? walk->capacity * 2 : 64;
        // May move the frames, so a CheckFrame pointer taken before a call of follow must not be
        // used after it.
        CheckFrame *grown = (CheckFrame *)realloc(walk->frames, (size_t)capacity * sizeof *grown);
        if (grown == NULL)
            return;
        walk->frames = grown;
        walk->capacity = capacity;
    }
    record->mark_epoch = walk->epoch;
    // Marked when pushed, not when visited, so that a link from the item to itself is already seen
    // as a cycle.
    record->mark = MARK_ON_PATH;
    walk->frames[walk->count].record = record;
    walk->frames[walk->count].stage = 0;
    walk->count++;
}

/* Depth-first over child and next from the root. An item met again while it
 * is still on the path closes a cycle; one met again after it was finished
 * is reachable twice. Every live item reached keeps the walk's epoch. */
static int walk_tree(StandinHost *host, const char *after)
{
    TreeWalk walk = {host, after, new_epoch(host), NULL, 0, 0, 0};
    HostRecord *root = host->root;
    // With the root freed there is no tree to judge, so the walk ends after this one report.
    if (!root->alive) {
        if (!(root->reported & REPORTED_DEAD)) {
            root->reported |= REPORTED_DEAD;
            add_violation(host, "the history root was freed (by %s), %s", root->freed_by, after);
            walk.found++;
        }
        return walk.found;
    }
    // The root gets its marks by hand because it has no frame. A link from below that leads back
    // to it is then reported as a cycle.
    root->mark_epoch = walk.epoch;
    root->mark = MARK_ON_PATH;
    /* The root's own next is not part of the history. */
    if (root->item.child != NULL)
        follow(&walk, root->item.child, root, "child");
    while (walk.count > 0) {
        // Fetched anew in each turn, since follow may have moved the array or pushed another frame
        // on top.
        CheckFrame *frame = &walk.frames[walk.count - 1];
        HostRecord *record = frame->record;
        if (frame->stage == 0) {
            // The stage advances before the call of follow, after which frame may point into freed
            // memory. When this frame is on top again, the walk goes on with the next link.
            frame->stage = 1;
            if (record->item.child != NULL)
                follow(&walk, record->item.child, record, "child");
        } else if (frame->stage == 1) {
            frame->stage = 2;
            if (record->item.next != NULL)
                follow(&walk, record->item.next, record, "next");
        } else {
            // Both links are finished here, so meeting the item again from now on means a second
            // way to it, not a cycle.
            record->mark = MARK_DONE;
            walk.count--;
        }
    }
    root->mark = MARK_DONE;
    free(walk.frames);
    return walk.found;
}

int check_tree(StandinHost *host, const char *after)
{
    return walk_tree(host, after);
}

/* Marks in covered[] every live record outside the tree that start leads to
 * (start included). Indexes are serial - 1. */
static void cover(StandinHost *host, HostRecord *start, const unsigned char *in_tree,
                  unsigned char *covered)
{
    int capacity = 64, count = 0;
    /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
    HostRecord **stack = (HostRecord **)malloc((size_t)capacity * sizeof *stack);
    if (stack == NULL)
        return;
    // Marked when pushed, so a record enters the stack once and rings come to an end.
    covered[start->serial - 1] = 1;
    stack[count++] = start;
    while (count > 0) {
        HostRecord *at = stack[--count];
        HostItem *links[2] = {at->item.child, at->item.next};
        for (int i = 0; i < 2; i++) {
            HostRecord *target = find_record(host, links[i]);
            // Freed records, and those the tree holds, are no leaks and also stop the spread: what
            // they lead to is not covered through them.
            if (target == NULL || !target->alive || in_tree[target->serial - 1] ||
                covered[target->serial - 1])
                continue;
            covered[target->serial - 1] = 1;
            if (count == capacity) {
                capacity *= 2;
                HostRecord **grown =
                    /* NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers. */
                    (HostRecord **)realloc(stack, (size_t)capacity * sizeof *grown);
                if (grown == NULL)
                    break;
                stack = grown;
            }
            stack[count++] = target;
        }
    }
    free(stack);
}

int check_leaks(StandinHost *host)
{
    // This walk does two jobs: it reports what is still wrong with the tree, and it leaves its
    // epoch on the live items it reaches, which is how the leaks are told apart below.
    int found = walk_tree(host, "at the end of the run");
    uint32_t tree_epoch = host->epoch;
    int n = host->record_count;
    // One block serves as three flag arrays of n + 1 bytes. With 4 records that is 15 bytes, with
    // held at offset 5 and covered at 10, so the one free at the end releases all three.
    unsigned char *in_tree = (unsigned char *)calloc((size_t)n + 1, 3);
    if (in_tree == NULL)
        return found;
    unsigned char *held = in_tree + n + 1;
    unsigned char *covered = held + n + 1;
    for (int i = 0; i < n; i++) {
        HostRecord *record = host->records[i];
        // The root is named separately because a walk that finds it freed stops before marking it.
        in_tree[i] = record->mark_epoch == tree_epoch || record == host->root;
    }
    /* A leaked item that another leaked item holds is reported with its
     * holder (an entry with its formats), not by itself. */
    for (int i = 0; i < n; i++) {
        HostRecord *record = host->records[i];
        if (!record->alive || in_tree[i])
            continue;
        HostItem *links[2] = {record->item.child, record->item.next};
        for (int k = 0; k < 2; k++) {
            HostRecord *target = find_record(host, links[k]);
            // An item that links to itself does not count as held by that link; it is still a leak
            // that nothing else holds.
            if (target != NULL && target != record)
                held[target->serial - 1] = 1;
        }
    }
    /* First the leaks that nothing holds, then what is left: leaked items
     * that hold each other in a ring. */
    for (int pass = 0; pass < 2; pass++) {
        // Suppose a lost entry #5 has formats #6 and #7. Both formats are held, so pass 0 reports
        // #5 and covers them: one violation. If #8 and #9 point at each other, both are held and
        // pass 0 skips them; pass 1 reports #8 and covers #9.
        for (int i = 0; i < n; i++) {
            HostRecord *record = host->records[i];
            if (!record->alive || in_tree[i] || covered[i] || (pass == 0 && held[i]))
                continue;
            // Comes before the test for an earlier report. Otherwise a second leak check would
            // skip the known holder and then report the items under it as new leaks.
            cover(host, record, in_tree, covered);
            if (record->reported & REPORTED_LEAK)
                continue;
            record->reported |= REPORTED_LEAK;
            char label[160];
            item_label(host, &record->item, label, sizeof label);
            add_violation(host, "leak: %s created by %s was not freed", label, record->created_by);
            found++;
        }
    }
    free(in_tree);
    return found;
}

void release_records(StandinHost *host)
{
    /* A block may sit in two items when a plug-in moved it; free each once. */
    HGLOBAL *blocks = (HGLOBAL *)malloc((size_t)(host->record_count + 1) * sizeof *blocks);
    int block_count = 0;
    for (int i = 0; i < host->record_count; i++) {
        // Freed records are included, because marking an item freed leaves its block allocated.
        HGLOBAL block = host->records[i]->item.data;
        if (blocks == NULL || block == NULL)
            continue;
        int seen = 0;
        for (int k = 0; k < block_count && !seen; k++)
            seen = blocks[k] == block;
        if (!seen)
            blocks[block_count++] = block;
    }
    for (int i = 0; i < block_count; i++)
        GlobalFree(blocks[i]);
    free(blocks);
    for (int i = 0; i < host->record_count; i++)
        free(host->records[i]);
    free(host->records);
    free(host->lookup);
    // With the table gone and its size 0, find_record answers null for every pointer instead of
    // reading freed memory.
    host->records = NULL;
    host->lookup = NULL;
    host->record_count = host->record_capacity = 0;
    host->lookup_size = 0;
    host->root = NULL;
}
