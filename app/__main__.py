import sys

from app.host import main

sys.exit(main())
