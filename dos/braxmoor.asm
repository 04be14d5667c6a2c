; BRAXMOOR.EXE: the DOS end of the braxmoor bridge. It hands its command tail and its current
; drive and directory to the braxmoor service on the host through files in its own directory,
; shows the run's screens, passes the keys typed here and returns the run's exit code.
; A .COM image (nasm -f bin); DOS loads it by its contents whatever the name says.

bits 16
cpu 286
org 100h

kTicksToGiveUp  equ 182         ; 10 s of 18.2 ticks
kMaxReason      equ 200
kScreenBytes    equ 4000
kHeaderBytes    equ 16
kMaxTones       equ 8
kQueueSize      equ 16          ; tones waiting for the speaker, a power of two
kMaxKeys        equ 32          ; keys sent in one append
kHiddenCursor   equ 20h
kRunning        equ 2
kBellHz         equ 800
kBellTicks      equ 3
kPlayOutTicks   equ 91          ; 5 s
kStackBytes     equ 1024

start:
        cld
        mov ax, [2]             ; a program that starts us may leave little memory
        mov bx, cs
        sub ax, bx
        cmp ax, (memory_end - start + 100h + kStackBytes + 15) / 16
        jae .memory
        mov si, msg_no_memory
        jmp ExitWithLine
.memory:
        mov ax, 2523h           ; Ctrl+C and Ctrl+Break belong to the run, not to DOS
        mov dx, IgnoreBreak
        int 21h
        mov ax, 2524h           ; a critical error fails the call instead of asking the user
        mov dx, FailCriticalError
        int 21h

        call FindProgramDirectory
        jnc .have_dir
        mov si, msg_no_dir
        jmp ExitWithLine
.have_dir:
        call BuildRequest
        call SubmitRequest
        jnc .submitted
        mov si, msg_no_request
        jmp ExitWithLine
.submitted:
        push 40h
        pop es
        mov ax, [es:6Ch]
        mov [last_tick], ax

MainLoop:
        call SendTypedKeys
        push 40h
        pop es
        mov ax, [es:6Ch]
        mov bx, ax
        sub bx, [last_tick]
        jz .idle
        mov [last_tick], ax
        cmp bx, 100h            ; the count restarts at midnight: take that as one tick
        jb .add
        mov bx, 1
.add:
        add [now], bx
        add [quiet_ticks], bx
        call PollStatus         ; does not return when the run is over
        call PollScreen
        call PlayTones
.idle:
        sti
        hlt                     ; until the next interrupt: a tick or a key
        jmp MainLoop

; --- the program directory ------------------------------------------------------------------

; The program path follows the environment's double NUL and a word count. Copies its directory,
; with the trailing backslash, into name_buf and sets name_id to where the request name starts.
FindProgramDirectory:
        push ds
        mov es, [2Ch]
        xor di, di
.scan:
        cmp di, 7FF0h
        jae .fail
        cmp word [es:di], 0
        je .found
        inc di
        jmp .scan
.found:
        add di, 2
        cmp word [es:di], 0
        je .fail
        add di, 2
        mov si, di              ; es:si = program path
        mov di, name_buf
        xor bx, bx              ; position after the last separator
.copy:
        mov al, [es:si]
        inc si
        test al, al
        jz .copied
        cmp di, name_buf + kMaxDir
        jae .fail
        mov [di], al
        inc di
        cmp al, '\'
        je .sep
        cmp al, ':'
        jne .copy
.sep:
        mov bx, di
        jmp .copy
.copied:
        test bx, bx
        jz .fail
        mov [name_id], bx
        mov word [bx], 'BX'
        pop ds
        push ds
        pop es
        clc
        ret
.fail:
        pop ds
        push ds
        pop es
        stc
        ret

; Sets the extension of the request name (si: three letters) and returns dx = the name.
NameWithExt:
        push di
        mov di, [name_id]
        mov byte [di + 8], '.'
        mov ax, [si]
        mov [di + 9], ax
        mov al, [si + 2]
        mov [di + 11], al
        mov byte [di + 12], 0
        mov dx, name_buf
        pop di
        ret

; Writes the six hex digits of request_id into the request name.
PutIdInName:
        mov di, [name_id]
        add di, 7
        mov ax, [request_id]
        mov dx, [request_id + 2]
        mov cx, 6
.digit:
        mov bx, ax
        and bx, 0Fh
        mov bl, [hex_digits + bx]
        mov [di], bl
        dec di
        shr ax, 4
        mov bx, dx
        shl bx, 12
        or ax, bx
        shr dx, 4
        loop .digit
        ret

; --- the request ----------------------------------------------------------------------------

; request_buf: BXRQ 1, the current drive and directory, the command tail without leading blanks.
BuildRequest:
        push ds
        pop es
        mov di, request_buf
        mov si, req_head
        call CopyAsciiz
        mov ah, 19h
        int 21h
        add al, 'A'
        stosb
        mov ax, '\' * 256 + ':'
        stosw
        push di
        mov si, di
        mov ah, 47h
        xor dl, dl
        int 21h
        pop di
        jc .no_dir
        mov al, 0
        mov cx, 80
        repne scasb
        dec di
.no_dir:
        mov si, req_tail
        call CopyAsciiz
        mov si, 81h
        xor ch, ch
        mov cl, [80h]
        cmp cl, 126
        jbe .lead
        mov cl, 126
.lead:
        jcxz .tail_done
        mov al, [si]
        cmp al, ' '
        je .skip
        cmp al, 9
        jne .tail
.skip:
        inc si
        dec cx
        jmp .lead
.tail:
        lodsb
        cmp al, 13
        je .tail_done
        stosb
        loop .tail
.tail_done:
        mov ax, 0A0Dh
        stosw
        sub di, request_buf
        mov [request_len], di
        ret

CopyAsciiz:
        lodsb
        test al, al
        jz .done
        stosb
        jmp CopyAsciiz
.done:
        ret

; Creates BXnnnnnn.NEW under a fresh id, writes the request, renames it to .REQ. CF on failure.
SubmitRequest:
        push 40h
        pop es
        mov ax, [es:6Ch]
        mov dl, [es:6Eh]
        xor dh, dh
        push ds
        pop es
        mov [request_id], ax
        mov [request_id + 2], dx
        mov word [tries], 64
.try:
        call PutIdInName
        mov si, ext_new
        call NameWithExt
        mov ah, 5Bh
        xor cx, cx
        int 21h
        jnc .created
        cmp ax, 50h             ; the name is taken: the next id
        je .next
        cmp ax, 5               ; as some DOS versions say it
        je .next
        jmp .fail
.created:
        mov bx, ax
        call IdIsFree           ; no leftovers of an earlier request under this id
        jc .taken
        mov ah, 40h
        mov cx, [request_len]
        mov dx, request_buf
        int 21h
        jc .write_failed
        cmp ax, cx
        jne .write_failed
        mov ah, 3Eh
        int 21h
        jc .unlink_fail
        mov si, ext_req
        call NameWithExt
        mov si, name_buf
        mov di, other_name
        mov cx, kMaxDir + 13
        rep movsb
        mov si, ext_new
        call NameWithExt
        mov di, other_name
        mov ah, 56h
        int 21h
        jc .unlink_fail
        clc
        ret
.taken:
        mov ah, 3Eh
        int 21h
        call DeleteNew
.next:
        add word [request_id], 1
        adc word [request_id + 2], 0
        and word [request_id + 2], 0FFh
        dec word [tries]
        jnz .try
.fail:
        stc
        ret
.write_failed:
        mov ah, 3Eh
        int 21h
.unlink_fail:
        call DeleteNew
        stc
        ret

DeleteNew:
        mov si, ext_new
        jmp DeleteExt

; CF when a file of another request still carries the current id.
IdIsFree:
        push bx
        mov si, ext_others
.each:
        cmp byte [si], 0
        je .free
        push si
        call NameWithExt
        mov ax, 3D00h
        int 21h
        pop si
        jc .absent
        mov bx, ax
        mov ah, 3Eh
        int 21h
        pop bx
        stc
        ret
.absent:
        add si, 3
        jmp .each
.free:
        pop bx
        clc
        ret

; --- status ---------------------------------------------------------------------------------

; Reads BXnnnnnn.STA. Ends the program on an ended, refused or cut-off run, when no status came
; within 10 s of the request, or when the heartbeat stood still for 10 s.
PollStatus:
        mov si, ext_sta
        mov di, status_buf
        mov cx, 9 + kMaxReason
        call ReadWholeFile
        jc .check_quiet
        cmp cx, 9
        jb .check_quiet
        mov [status_len], cx
        cmp word [status_buf], 'BX'
        jne .check_quiet
        cmp word [status_buf + 2], 'ST'
        jne .check_quiet
        mov ax, [status_buf + 4]
        cmp byte [have_status], 0
        je .beat
        cmp ax, [heartbeat]
        je .state
.beat:
        mov [heartbeat], ax
        mov byte [have_status], 1
        mov word [quiet_ticks], 0
.state:
        mov al, [status_buf + 6]
        mov [state], al
        cmp al, 3
        je RunEnded
        cmp al, 4
        je RunRefused
        cmp al, 5
        je RunRefused
.check_quiet:
        cmp word [quiet_ticks], kTicksToGiveUp
        jb .done
        cmp byte [have_status], 0
        je NoService
        jmp ServiceSilent
.done:
        ret

RunEnded:
        mov al, [status_buf + 7]
        mov [exit_code], al
        call PollScreen         ; the last frame, when it is still there
        mov si, ext_sta
        call DeleteExt
        mov si, ext_scr
        call DeleteExt
        mov si, ext_key         ; keys typed as the run ended
        call DeleteExt
        call PlayOutTones
        mov al, [exit_code]
        jmp Finish

RunRefused:
        mov si, ext_sta
        call DeleteExt
        mov si, msg_prefix
        mov di, line_buf
        push ds
        pop es
        call CopyAsciiz
        xor ch, ch
        mov cl, [status_buf + 8]
        mov ax, [status_len]    ; no more than was read
        sub ax, 9
        cmp cx, ax
        jbe .len
        mov cx, ax
.len:
        mov si, status_buf + 9
        rep movsb
        mov byte [di], 0
        mov si, line_buf
        jmp ExitWithLine

; No status: withdraw the request, or cancel it when the service took it meanwhile.
NoService:
        mov si, ext_req
        call DeleteExt
        jnc .said
        call WriteCancel
.said:
        mov si, msg_no_service
        jmp ExitWithLine

ServiceSilent:
        call WriteCancel
        mov si, msg_silent
        jmp ExitWithLine

WriteCancel:
        mov si, ext_can
        call NameWithExt
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .done
        mov bx, ax
        mov ah, 3Eh
        int 21h
.done:
        ret

; Deletes the request's file with extension si; CF when it could not.
DeleteExt:
        call NameWithExt
        mov ah, 41h
        int 21h
        ret

; Reads up to cx bytes of the request's file with extension si into di; cx = bytes read, CF when
; the file could not be opened or read.
ReadWholeFile:
        push cx
        call NameWithExt
        mov ax, 3D00h
        int 21h
        pop cx
        jc .done
        mov bx, ax
        mov dx, di
        mov ah, 3Fh
        int 21h
        pushf
        push ax
        mov ah, 3Eh
        int 21h
        pop cx
        popf
.done:
        ret

; --- screen ---------------------------------------------------------------------------------

; Shows BXnnnnnn.SCR when its frame is new: cells, cursor, and tones not played yet.
PollScreen:
        mov si, ext_scr
        call NameWithExt
        mov ax, 3D00h
        int 21h
        jc .done
        mov bx, ax
        mov dx, screen_buf
        mov cx, kHeaderBytes
        mov ah, 3Fh
        int 21h
        jc .close
        cmp ax, cx
        jne .close
        cmp word [screen_buf], 'BX'
        jne .close
        cmp word [screen_buf + 2], 'SC'
        jne .close
        mov ax, [screen_buf + 4]
        cmp byte [have_frame], 0
        je .new
        cmp ax, [frame]
        je .close
.new:
        mov al, [screen_buf + 11]
        cmp al, kMaxTones
        jbe .tones_ok
        mov al, kMaxTones
        mov [screen_buf + 11], al
.tones_ok:
        xor ah, ah
        shl ax, 2
        add ax, kScreenBytes
        mov cx, ax
        mov dx, screen_buf + kHeaderBytes
        mov ah, 3Fh
        int 21h
        jc .close
        cmp ax, cx
        jne .close
        mov ah, 3Eh
        int 21h
        call ShowFrame
        ret
.close:
        mov ah, 3Eh
        int 21h
.done:
        ret

ShowFrame:
        cmp byte [have_frame], 0
        jne .copy
        mov byte [have_frame], 1
        mov ah, 0Fh             ; an 80-column colour text mode on page 0
        int 10h
        cmp al, 3
        je .page
        cmp al, 2
        je .page
        mov ax, 0003h
        int 10h
.page:
        test bh, bh
        jz .copy
        mov ax, 0500h
        int 10h
.copy:
        mov ax, [screen_buf + 4]
        mov [frame], ax
        push es
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov si, screen_buf + kHeaderBytes
        mov cx, kScreenBytes / 2
        rep movsw
        pop es
        mov ch, [screen_buf + 8]
        mov cl, [screen_buf + 9]
        mov [cursor_shape], cx
        cmp byte [screen_buf + 10], 0
        jne .shape
        mov ch, kHiddenCursor
.shape:
        mov ah, 01h
        int 10h
        mov ah, 02h             ; once per frame shown, with its key-wait count in cx, which
        xor bh, bh              ; the BIOS ignores and a resident key feeder may watch
        mov cx, [screen_buf + 14]
        mov dh, [screen_buf + 6]
        mov dl, [screen_buf + 7]
        int 10h
        ; Tones newer than the last one played, oldest first.
        mov ax, [screen_buf + 12]
        mov cx, ax
        sub cx, [tone_serial]
        mov [tone_serial], ax
        xor bh, bh
        mov bl, [screen_buf + 11]
        cmp cx, bx
        jbe .count
        mov cx, bx
.count:
        sub bx, cx              ; index of the first new tone
        shl bx, 2
        add bx, screen_buf + kHeaderBytes + kScreenBytes
        jcxz .played
.queue:
        call QueueTone
        add bx, 4
        loop .queue
.played:
        ret

; --- tones ----------------------------------------------------------------------------------

; Puts the tone at bx (Hz, ticks) at the end of the queue; a full queue drops it. The bell,
; 0 Hz for 0 ticks, becomes a short tone.
QueueTone:
        cmp word [queued], kQueueSize
        jae .done
        mov di, [queue_head]
        add di, [queued]
        and di, kQueueSize - 1
        shl di, 2
        mov ax, [bx]
        mov dx, [bx + 2]
        mov si, ax
        or si, dx
        jnz .put
        mov ax, kBellHz
        mov dx, kBellTicks
.put:
        mov [tone_queue + di], ax
        mov [tone_queue + di + 2], dx
        inc word [queued]
.done:
        ret

; Starts the next tone when the one sounding is over.
PlayTones:
        cmp byte [sounding], 0
        je .next
        mov ax, [now]
        sub ax, [tone_end]
        js .done
        call SpeakerOff
.next:
        cmp word [queued], 0
        je .done
        mov di, [queue_head]
        shl di, 2
        mov ax, [tone_queue + di + 2]
        add ax, [now]
        mov [tone_end], ax
        mov byte [sounding], 1
        mov bx, [tone_queue + di]
        inc word [queue_head]
        and word [queue_head], kQueueSize - 1
        dec word [queued]
        cmp bx, 19              ; below what the timer can divide down to: a rest
        jb .done
        mov dx, 12h             ; 1193182 Hz / frequency
        mov ax, 34DEh
        div bx
        mov bx, ax
        mov al, 0B6h
        out 43h, al
        mov al, bl
        out 42h, al
        mov al, bh
        out 42h, al
        in al, 61h
        or al, 3
        out 61h, al
.done:
        ret

; Lets the tones still queued sound to their end, as the run played them before it went on,
; for at most kPlayOutTicks.
PlayOutTones:
        mov cx, kPlayOutTicks
.tick:
        cmp byte [sounding], 0
        jne .wait
        cmp word [queued], 0
        je .done
.wait:
        push 40h
        pop es
        mov ax, [es:6Ch]
.same:
        sti
        hlt
        cmp ax, [es:6Ch]
        je .same
        inc word [now]
        push cx
        call PlayTones
        pop cx
        loop .tick
.done:
        ret

SpeakerOff:
        in al, 61h
        and al, 0FCh
        out 61h, al
        mov byte [sounding], 0
        ret

; --- keys -----------------------------------------------------------------------------------

; Appends every key waiting in the BIOS buffer to BXnnnnnn.KEY as a 16-bit key code. Keys typed
; before the run is under way are dropped, as the run would drop them, so no .KEY is made for a
; request that is still queued or already over.
SendTypedKeys:
        xor cx, cx
        mov di, key_buf
.read:
        cmp cx, kMaxKeys
        jae .send
        mov ah, 11h
        int 16h
        jz .send
        mov ah, 10h
        int 16h
        test al, al
        jz .extended
        cmp al, 0E0h
        jne .ordinary
        test ah, ah
        jz .ordinary
.extended:
        test ah, ah
        jz .read                ; no key at all (Ctrl+Break)
        mov al, ah
        xor ah, ah
        neg ax
        jmp .store
.ordinary:
        xor ah, ah
.store:
        mov [di], ax
        add di, 2
        inc cx
        jmp .read
.send:
        jcxz .done
        cmp byte [state], kRunning
        jne .done
        push cx
        mov si, ext_key
        call NameWithExt
        mov ax, 3D01h
        int 21h
        jnc .opened
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .failed
.opened:
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        pop cx
        shl cx, 1
        mov dx, key_buf
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.done:
        ret
.failed:
        pop cx
        ret

; --- the end --------------------------------------------------------------------------------

; Prints the line at si (ASCIIZ) and CR LF on standard output, then exits with errorlevel 1.
ExitWithLine:
        push si
        xor cx, cx
.len:
        cmp byte [si], 0
        je .print
        inc si
        inc cx
        jmp .len
.print:
        pop dx
        mov bx, 1
        mov ah, 40h
        int 21h
        mov dx, crlf
        mov cx, 2
        mov ah, 40h
        int 21h
        mov al, 1
        ; fall through

; Leaves the speaker silent and the cursor visible, and exits with errorlevel al.
Finish:
        push ax
        call SpeakerOff
        cmp byte [have_frame], 0
        je .exit
        mov cx, [cursor_shape]
        cmp ch, kHiddenCursor
        jb .shape
        mov cx, 0607h
.shape:
        and ch, 1Fh
        mov ah, 01h
        int 10h
.exit:
        pop ax
        mov ah, 4Ch
        int 21h

IgnoreBreak:
        iret

FailCriticalError:
        mov al, 3
        iret

; --- data -----------------------------------------------------------------------------------

kMaxDir         equ 100

req_head        db 'BXRQ 1', 13, 10, 'DIR ', 0
req_tail        db 13, 10, 'TAIL ', 0
ext_new         db 'NEW'
ext_req         db 'REQ'
ext_sta         db 'STA'
ext_scr         db 'SCR'
ext_key         db 'KEY'
ext_can         db 'CAN'
ext_others      db 'REQRUNSTASCRKEYCAN', 0
hex_digits      db '0123456789ABCDEF'
crlf            db 13, 10
msg_prefix      db 'braxmoor: ', 0
msg_no_service  db 'braxmoor: the braxmoor service is not running on the host '
                db '(start it there with: braxmoor --bridge DIR)', 0
msg_silent      db 'braxmoor: the braxmoor service stopped answering', 0
msg_no_dir      db 'braxmoor: cannot tell the directory of BRAXMOOR.EXE', 0
msg_no_memory   db 'braxmoor: not enough memory to run BRAXMOOR.EXE', 0
msg_no_request  db 'braxmoor: cannot write a request in the directory of BRAXMOOR.EXE', 0

; Work areas past the end of the image.
program_end:
absolute program_end
name_id         resw 1
request_id      resw 2
tries           resw 1
request_len     resw 1
last_tick       resw 1
now             resw 1
quiet_ticks     resw 1
heartbeat       resw 1
status_len      resw 1
have_status     resb 1
have_frame      resb 1
state           resb 1          ; of the last status read
exit_code       resb 1
sounding        resb 1
frame           resw 1
cursor_shape    resw 1
tone_serial     resw 1
tone_end        resw 1
queue_head      resw 1
queued          resw 1
tone_queue      resd kQueueSize
key_buf         resw kMaxKeys
name_buf        resb kMaxDir + 13
other_name      resb kMaxDir + 13
request_buf     resb 512
status_buf      resb 9 + kMaxReason + 1
line_buf        resb 16 + kMaxReason
screen_buf      resb kHeaderBytes + kScreenBytes + 4 * kMaxTones
memory_end:
