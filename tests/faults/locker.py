# Holds the stores file locked, as another process would, for SECONDS.
#   locker.py FILE SECONDS READY_FILE
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA locking_mode=EXCLUSIVE")
db.execute("BEGIN EXCLUSIVE")
db.execute("INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES('locker', 'k', 3, 1)")
open(sys.argv[3], "w").close()
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")
db.close()
