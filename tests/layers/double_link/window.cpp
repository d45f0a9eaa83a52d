// Passes the count on from BaseNext, adding nothing of its own.
int BaseNext();
int WindowNext() { return BaseNext(); }
