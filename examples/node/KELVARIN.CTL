; Kelvarin control file of the example node 2:250/10, the boss of a few points.
; Lines starting with ";" are comments; so is everything after a ";".

ADDRESS 2:250/10

; Directories, relative to the node directory the run starts in.
MAIL     mail        ; stored netmail messages (*.MSG)
INBOUND  in          ; where the mailer puts received files
OUTBOUND out         ; BinkleyTerm-style outbound the mailer sends from

LOG      kelvarin.log

; Packet passwords (upper-cased in the packet, at most 8 characters).
PASSWORD 250/1 HUBPASS
PASSWORD .1    POINT1
