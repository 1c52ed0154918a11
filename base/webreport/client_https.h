/*
 * Each request goes through open_and_send. An open socket is reused as it is. Otherwise connect
 * runs, then either the TLS handshake or first a CONNECT exchange on the raw TCP layer, and then
 * send_request. Every asynchronous step arms the connection's timer with connect_timeout and
 * disarms it in its handler. The handler then takes the runner's lock through try_enter, and any
 * error ends the session through on_done. Only a finished handshake hands the session to
 * send_request, so no request bytes go out before TLS is up.
 */
#pragma once
// HTTPS client: TLS 1.2 over TCP, always verifying the server's chain and its
// name; through a proxy by a CONNECT tunnel.
#include <openssl/ssl.h>

#include <boost/asio/ssl.hpp>

#include "base/webreport/client_http.h"

namespace SimpleWeb {

using HTTPS = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Tells the shared client code which error marks a TLS stream that ended without an orderly
// shutdown; for this stream that is asio's stream_truncated.
template <>
inline bool ClientBase<HTTPS>::is_stream_truncated(const boost::system::error_code& ec) {
    return ec == boost::asio::ssl::error::stream_truncated;
}

template <>
class Client<HTTPS> : public ClientBase<HTTPS> {
public:
    // `verify_certificate` is accepted for callers' sake: the server is
    // verified in every case.
    Client(const std::string& host_port, bool verify_certificate = true,
           const std::string& cert_file = std::string(),
           const std::string& private_key_file = std::string(),
           const std::string& verify_file = std::string())
        : ClientBase<HTTPS>(host_port, 443), tls_context(boost::asio::ssl::context::tlsv12_client) {
        (void)verify_certificate;
        // Turns off TLS-level compression for every connection built on this context.
        tls_context.set_options(boost::asio::ssl::context::no_compression);
        // A client certificate is loaded only when both files are named; a certificate file
        // without a key file, or the reverse, is ignored.
        if (!cert_file.empty() && !private_key_file.empty()) {
            tls_context.use_certificate_chain_file(cert_file);
            tls_context.use_private_key_file(private_key_file, boost::asio::ssl::context::pem);
        }
        // The callback checks the peer certificate's names against the base's host, so a valid
        // chain for another name still fails the handshake.
        tls_context.set_verify_callback(boost::asio::ssl::host_name_verification(host));
        // A given verify file replaces the system's default trust store rather than adding to it.
        if (!verify_file.empty())
            tls_context.load_verify_file(verify_file);
        else
            tls_context.set_default_verify_paths();
        // With verify_peer, a chain that cannot be verified makes async_handshake complete with an
        // error.
        tls_context.set_verify_mode(boost::asio::ssl::verify_peer);
    }

protected:
    // One context for every connection this client makes; certificates and verification settings
    // set in the constructor apply to all of them.
    boost::asio::ssl::context tls_context;

    // Each connection builds its TLS stream over the shared context, with the runner and the
    // request time-out.
    std::shared_ptr<Connection> make_connection() override {
        return std::make_shared<Connection>(runner, settings.request_timeout, *io, tls_context);
    }

    void open_and_send(const std::shared_ptr<Session>& session) override {
        // An open socket is taken as ready: the request is sent with no new connect or handshake.
        if (session->connection->socket->lowest_layer().is_open()) {
            send_request(session);
            return;
        }
        // With no proxy, the handshake runs directly on the socket. With a proxy, the CONNECT
        // tunnel is opened first so that TLS runs end to end with the target through it.
        connect(session, [this](const std::shared_ptr<Session>& s) {
            if (settings.proxy.empty())
                tls_handshake(s);
            else
                tunnel(s);
        });
    }

    // The CONNECT request and its answer use next_layer(), the plain TCP socket, because no TLS
    // session exists yet on this connection.
    void tunnel(const std::shared_ptr<Session>& session) {
        auto write_buffer = std::make_shared<boost::asio::streambuf>();
        std::ostream write_stream(write_buffer.get());
        // A host "h" with port 443 gives the target "h:443", used both in the request line and in
        // the Host header.
        const std::string target = host + ':' + std::to_string(port);
        write_stream << "CONNECT " << target << " HTTP/1.1\r\n"
                     << "Host: " << target << "\r\n\r\n";
        // The tunnel steps are bounded by connect_timeout, not request_timeout.
        session->connection->arm_timer(settings.connect_timeout);
        boost::asio::async_write(
            session->connection->socket->next_layer(), write_buffer->data(),
            [this, session, write_buffer](const boost::system::error_code& ec, std::size_t) {
                session->connection->disarm_timer();
                auto lock = session->connection->runner->try_enter();
                // Without the lock the handler returns silently, calling neither on_done nor the
                // next step.
                if (!lock) return;
                if (ec) {
                    session->on_done(session->connection, ec);
                    return;
                }
                // The proxy's answer is capped at response_limit; full() then tells an overlong
                // header from a normal one.
                auto answer = std::make_shared<Response>(settings.response_limit);
                session->connection->arm_timer(settings.connect_timeout);
                boost::asio::async_read_until(
                    session->connection->socket->next_layer(), answer->buffer, "\r\n\r\n",
                    [this, session, answer](const boost::system::error_code& ec, std::size_t) {
                        session->connection->disarm_timer();
                        auto lock = session->connection->runner->try_enter();
                        if (!lock) return;
                        // Overflow is checked before the error. When the limit is reached with no
                        // blank line, read_until reports not_found, and full() turns that into
                        // message_size rather than a generic failure.
                        if ((!ec || ec == boost::asio::error::not_found) && answer->full()) {
                            session->on_done(session->connection,
                                             make_error_code(boost::system::errc::message_size));
                            return;
                        }
                        if (ec) {
                            session->on_done(session->connection, ec);
                            return;
                        }
                        // The status line is read from the answer's buffered text; a line that
                        // does not parse fails the session with protocol_error.
                        if (!detail::parse_status_line(answer->body, answer->version,
                                                       answer->status)) {
                            session->on_done(session->connection,
                                             make_error_code(boost::system::errc::protocol_error));
                            return;
                        }
                        // Only a status beginning "200" opens the tunnel; a "407", for example,
                        // ends the session with permission_denied.
                        if (answer->status.compare(0, 3, "200") != 0) {
                            session->on_done(
                                session->connection,
                                make_error_code(boost::system::errc::permission_denied));
                            return;
                        }
                        // The handshake runs over the same socket, now a tunnel to the target.
                        tls_handshake(session);
                    });
            });
    }

    void tls_handshake(const std::shared_ptr<Session>& session) {
        // The server name is set before the handshake so that the server can present the
        // certificate for this host.
        SSL_set_tlsext_host_name(session->connection->socket->native_handle(), host.c_str());
        session->connection->arm_timer(settings.connect_timeout);
        session->connection->socket->async_handshake(
            boost::asio::ssl::stream_base::client,
            [this, session](const boost::system::error_code& ec) {
                session->connection->disarm_timer();
                auto lock = session->connection->runner->try_enter();
                if (!lock) return;
                if (ec) {
                    session->on_done(session->connection, ec);
                    return;
                }
                // Reached only after a successful handshake.
                send_request(session);
            });
    }
};

}  // namespace SimpleWeb
