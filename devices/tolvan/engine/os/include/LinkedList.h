#pragma once
// A doubly linked list of (id, data) items guarded by its own mutex; every operation takes the mutex
// without a time limit and gives it back before it returns. The list copies the items, not what
// their data pointers point at.

#include "cmn.h"

struct _ITEM_DATA {
    unsigned int id;
    void* data;
};

class LinkedList {
public:
    // Throws SkapiException "Mutex creation failed" when the mutex cannot be made.
    LinkedList();
    ~LinkedList();
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    // Appends a copy of the item; false when no node can be had.
    bool AddTail(const _ITEM_DATA& item);
    bool AddTail(const _ITEM_DATA* item) { return item != nullptr && AddTail(*item); }
    // Copies the head item (cleared first); false when the list is empty.
    bool GetHead(_ITEM_DATA* item);
    bool GetHead(_ITEM_DATA& item) { return GetHead(&item); }
    // Unlinks and deletes the head node; false when the list is empty.
    bool RemoveHead();
    // Runs visit(item) on the head item while the list is held; false when the list is empty.
    template <class Visit> bool VisitHead(Visit&& visit) {
        cmnMutexTake(m_Mutex, -1);
        const bool found = m_Head != nullptr;
        if (found)
            visit(m_Head->item);
        cmnMutexGive(m_Mutex);
        return found;
    }
    // Unlinks the head node and frees its data with cmnFree, as one step; false when empty.
    bool FreeHead();
    bool IsEmpty();
    // Copies the first item with the id (cleared first); false when none has it.
    bool GetItemFromID(unsigned int id, _ITEM_DATA* item);
    // Unlinks and deletes the first node with the id; false when none has it.
    bool RemoveItemFromID(unsigned int id);
    // Deletes every node.
    void Reset();
    unsigned int GetItemCnt();
    // Copies the item at the 0-based position (cleared first); false past the end.
    bool GetItem(unsigned int position, _ITEM_DATA& item);
    // Unlinks and deletes the node at the 0-based position; false when there is none.
    bool RemoveItem(unsigned int position);

    static bool IsEmpty(LinkedList* list);

private:
    struct Node {
        Node* previous;
        _ITEM_DATA item;
        Node* next;
    };
    Node* NodeAt(unsigned int position) const;
    void Unlink(Node* node);

    Node* m_Head = nullptr;
    Node* m_Tail = nullptr;
    unsigned int m_Count = 0;
    pthread_mutex_t* m_Mutex = nullptr;
};
