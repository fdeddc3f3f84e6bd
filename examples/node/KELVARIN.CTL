; Kelvarin control file of the example node 2:250/10, the boss of a few points.
; Lines beginning with ";" are comments, and so is everything after a ";".
; Keywords may be written in any case; values keep their case and spacing.

ADDRESS 2:250/10            ; our node; a point of ours is 2:250/10.N

; Directories. Relative names are taken from the node directory, the one
; that holds this file; host paths (/var/spool/fido/mail) and DOS paths
; (C:\FIDO\MAIL) work too. Host paths are taken as written, long names,
; dots and blanks included; in a DOS path the last part has at most 8
; characters (a longer one is cut, and then not found).
MAIL     mail               ; stored netmail messages, one N.MSG per message
INBOUND  in                 ; where the mailer puts the files it receives
OUTBOUND out                ; the outbound the mailer sends from

LOG      kelvarin.log       ; the activity log (default KELVARIN.LOG)
; PWFILE passwd.lst         ; PASSWORD lines may live in a file of their own

MODE     Node               ; Node: mail for other nodes' points goes to the
                            ; node; Net: straight to the point
FORWARD  Kill               ; delete forwarded messages that passed through
FILEFWD  Kill               ; let the mailer delete relayed files once sent
NOTIFY   OurNet             ; tell senders in our net of changed addresses
ZONEGATE On                 ; mail for another zone than ours that leaves
                            ; its sender's zone (our own and our points'
                            ; mail too) goes through the zone gate

; Attribute bits, most significant first: SETBIT sets them on every netmail
; message handled, STRIPBIT clears them afterwards.
SETBIT   0000 0000 1000 0000 ; KillSent
STRIPBIT 0000 0010 0000 0000 ; HoldForPickup

; Packet passwords (upper-cased, at most 8 characters in the packet).
PASSWORD 250/1  HUBPASS     ; our hub 2:250/1
PASSWORD .1     ROSE        ; our point 2:250/10.1

; Who is where. Name, then the address; "^" renames the addressee; HOLD
; keeps the mail here. Partial addresses are completed from ADDRESS.
NAMES
Rose Miller        .1       ; our point 1
Tom Baker ^ Tom B. .2       ; mail for Tom Baker goes to Tom B. at point 2
Night Owl          HOLD     ; held until further notice
END
